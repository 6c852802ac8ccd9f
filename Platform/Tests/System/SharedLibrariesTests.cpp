#include "Platform/System/SharedLibraries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace corvanel::platform {
namespace {

struct MathLibrary {
    CORVANEL_FUNCTION_POINTER(cos)
    CORVANEL_FUNCTION_POINTER(hypot)
};

TEST(SharedLibraries, FunctionsComeFromTheFirstLibraryThatHasThem) {
    SharedLibraries libraries({"libc.so.6", "libm.so.6"});
    MathLibrary library;
    libraries.resolve(library.cos, "cos");
    libraries.resolve(library.hypot, "hypot");
    EXPECT_DOUBLE_EQ(library.cos(0.0), 1.0);
    EXPECT_DOUBLE_EQ(library.hypot(3.0, 4.0), 5.0);
}

TEST(SharedLibraries, AMissingLibraryOrFunctionIsNamedInTheError) {
    struct Case {
        std::initializer_list<const char*> names;
        const char* function;
        const char* named;
    };
    const Case cases[] = {
        {{"libc.so.6", "libcorvanel-absent.so.1"}, nullptr, "libcorvanel-absent.so.1"},
        {{"libm.so.6"}, "corvanel_absent_function", "no function corvanel_absent_function"},
    };
    for (const Case& row : cases) {
        try {
            SharedLibraries libraries(row.names);
            libraries.function(row.function);
            ADD_FAILURE() << row.named << " did not fail";
        } catch (const SharedLibraryUnavailable& error) {
            EXPECT_NE(std::string(error.what()).find(row.named), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace corvanel::platform
