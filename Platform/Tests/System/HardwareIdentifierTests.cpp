#include "Platform/System/HardwareIdentifier.h"

#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace corvanel::platform {
namespace {

constexpr const char* machineID = "4c4c4544004e5a108035b3c04f4e4d32";

TEST(HardwareIdentifier, AKeyedHashOfTheMachineIdentifierAsUUIDText) {
    const std::optional<std::string> identifier = HardwareIdentifier::fromMachineID(machineID);
    ASSERT_TRUE(identifier);
    ASSERT_EQ(identifier->size(), 36u);
    for (std::size_t i = 0; i < identifier->size(); ++i) {
        const char c = (*identifier)[i];
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(c, '-') << *identifier;
        else
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << *identifier;
    }
    // The machine's own identifier is not given away, and the same machine gives the same text however
    // the file spells it.
    EXPECT_EQ(identifier->find("4C4C4544"), std::string::npos);
    EXPECT_EQ(HardwareIdentifier::fromMachineID(std::string(machineID) + "\n"), identifier);
    EXPECT_EQ(HardwareIdentifier::fromMachineID("4C4C4544004E5A108035B3C04F4E4D32"), identifier);
    EXPECT_NE(HardwareIdentifier::fromMachineID("4c4c4544004e5a108035b3c04f4e4d33"), identifier);
}

TEST(HardwareIdentifier, NoneForWhatIsNoMachineIdentifier) {
    for (const char* text : {"", "\n", "uninitialized\n", "4c4c4544004e5a108035b3c04f4e4d3", "4c4c4544004e5a108035b3c04f4e4d321",
                             "4c4c4544004e5a108035b3c04f4e4d3g", "00000000000000000000000000000000\n",
                             "4c4c4544004e5a108035b3c04f4e4d32\n\n"})
        EXPECT_FALSE(HardwareIdentifier::fromMachineID(text)) << '"' << text << '"';
}

TEST(HardwareIdentifier, ReadsTheFileAndNoneWhenItIsMissing) {
    test::TemporaryFolder folder;
    const std::filesystem::path file = folder.path() / "machine-id";
    EXPECT_FALSE(HardwareIdentifier::read(file));
    std::ofstream(file) << machineID << '\n';
    EXPECT_EQ(HardwareIdentifier::read(file), HardwareIdentifier::fromMachineID(machineID));
}

} // namespace
} // namespace corvanel::platform
