#include "Platform/System/JournalReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace corvanel::platform;
using namespace std::chrono_literals;

namespace {

struct Folder {
    std::filesystem::path path;
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvanel-journal-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

// One journal entry in the journal's export format; systemd-journal-remote turns such text into a real
// journal file.
std::string exported(std::int64_t seconds, const std::string& identifier, const std::string& uid,
                     const std::string& message, const std::string& category) {
    std::string entry = "__REALTIME_TIMESTAMP=" + std::to_string(seconds * 1'000'000) + "\n" +
                        "__MONOTONIC_TIMESTAMP=" + std::to_string(seconds) + "\n" +
                        "_BOOT_ID=0123456789abcdef0123456789abcdef\n" + "SYSLOG_IDENTIFIER=" + identifier + "\n" +
                        "_UID=" + uid + "\n" + "MESSAGE=" + message + "\n";
    if (!category.empty())
        entry += "CATEGORY=" + category + "\n";
    return entry + "\n";
}

} // namespace

TEST(JournalReader, ReadsTheApplicationsOwnLinesOfTheLastWeekFromJournalFiles) {
    const char* remote = "/lib/systemd/systemd-journal-remote";
    if (::access(remote, X_OK) != 0)
        GTEST_SKIP() << remote << " is not installed (scripts/bootstrap installs it)";
    Folder folder;
    const std::int64_t now = 1'765'700'000;
    {
        std::ofstream out(folder.path / "entries.export");
        out << exported(now - 8 * 86400, "app.corvanel.Corvanel", "1000", "too old", "capture")
            << exported(now - 3600, "app.corvanel.Corvanel", "1000", "capture: started", "capture")
            << exported(now - 1800, "other.app", "1000", "not ours", "")
            << exported(now - 900, "app.corvanel.Corvanel", "1001", "another user's", "capture")
            << exported(now - 60, "app.corvanel.Corvanel", "1000", "library: read 3 meetings", "");
    }
    auto journal = folder.path / "test.journal";
    std::string command = std::string(remote) + " --output='" + journal.string() + "' '" +
                          (folder.path / "entries.export").string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    auto since = std::chrono::system_clock::time_point(std::chrono::seconds(now)) - 604800s;
    auto entries = JournalReader::read("app.corvanel.Corvanel", 1000, since, {journal});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, "capture: started");
    EXPECT_EQ(entries[0].category, "capture");
    EXPECT_EQ(entries[0].identifier, "app.corvanel.Corvanel");
    EXPECT_EQ(entries[0].time, std::chrono::system_clock::time_point(std::chrono::seconds(now - 3600)));
    EXPECT_EQ(entries[1].message, "library: read 3 meetings");
    EXPECT_EQ(entries[1].category, "");

    EXPECT_THROW(JournalReader::read("app.corvanel.Corvanel", 1000, since, {folder.path / "missing.journal"}),
                 JournalReadError);
}
