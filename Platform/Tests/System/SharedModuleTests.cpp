#include "Platform/System/SharedModule.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace corvanel::platform {
namespace {

TEST(SharedModule, AMissingModuleOrFactoryIsNamedInTheError) {
    struct Case {
        const char* file;
        const char* factory;
        const char* named;
    };
    const Case cases[] = {
        {"libcorvanel-absent.so", "corvanel_factory", "libcorvanel-absent.so"},
        // Only our module folder is searched, never the system's.
        {"libm.so.6", "corvanel_factory", "libm.so.6 is not in the program's module folder"},
        {"libcorvanel_zip.so", "corvanel_absent_factory",
         "libcorvanel_zip.so has no function corvanel_absent_factory"},
    };
    for (const Case& row : cases) {
        try {
            openSharedModule(row.file, row.factory);
            ADD_FAILURE() << row.named << " did not fail";
        } catch (const SharedModuleUnavailable& error) {
            EXPECT_NE(std::string(error.what()).find(row.named), std::string::npos) << error.what();
        }
    }
}

TEST(SharedModule, AnUnavailableModuleIsTheFeaturesOwnErrorAtEveryCall) {
    struct FeatureError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    struct Interface {};
    // A failed open is not kept: each call tries the loader again and gets its reason.
    for (int call = 0; call < 2; ++call) {
        try {
            sharedModule<Interface>("libcorvanel-absent.so", "corvanel_factory", [](const char* reason) {
                return FeatureError(std::string("the feature is unavailable (") + reason + ")");
            });
            ADD_FAILURE() << "call " << call << " did not fail";
        } catch (const FeatureError& error) {
            EXPECT_NE(std::string(error.what()).find("the feature is unavailable (libcorvanel-absent.so"),
                      std::string::npos)
                << error.what();
        }
    }
}

} // namespace
} // namespace corvanel::platform
