#include "Platform/System/FullUserName.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace corvanel::platform {
namespace {

TEST(FullUserName, TheFirstGecosFieldElseTheLoginName) {
    struct Case {
        const char* gecos;
        const char* expected;
    };
    const Case cases[] = {
        {"Ada Lovelace,Room 12,555-0100,,", "Ada Lovelace"},
        {"  Ada Lovelace  ", "Ada Lovelace"},
        {"Ada Lovelace", "Ada Lovelace"},
        {",Room 12", "ada"},
        {"", "ada"},
        {"   ,", "ada"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(fullUserName(row.gecos, "ada"), row.expected) << '"' << row.gecos << '"';
}

TEST(FullUserName, TheProcessUsersEntryGivesAName) {
    passwd* entry = ::getpwuid(::getuid());
    if (!entry)
        GTEST_SKIP() << "the test's user has no passwd entry";
    EXPECT_EQ(fullUserName(), fullUserName(entry->pw_gecos ? entry->pw_gecos : "", entry->pw_name));
    EXPECT_FALSE(fullUserName().empty());
}

} // namespace
} // namespace corvanel::platform
