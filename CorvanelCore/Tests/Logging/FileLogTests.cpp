/*
 * Checks the process-wide log: a folder is configured, lines are written from one or many threads,
 * and a flush comes before the file is looked at. The log's folder is shared by the whole process,
 * so each test that writes sets its own temporary folder first. The remaining tests look at the
 * text of a line and at the default location, which depend on environment variables that
 * ScopedEnvironment sets and puts back.
 */
#include "CorvanelCore/Logging/FileLog.h"

#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvanel {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Text gives the same lines with or without a final newline, so the first test checks the last
// byte separately.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Sets an environment variable for the length of a test and puts the old value back.
class ScopedEnvironment {
public:
    // The old value is copied before setenv runs, as the pointer from getenv may not survive it.
    // tzset makes a new TZ take effect for local time conversions.
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
        ::tzset();
    }
    // A variable that did not exist is removed, not left empty, since getenv tells the two apart.
    ~ScopedEnvironment() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
        ::tzset();
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

const std::regex lineForm(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] (.*))");

TEST(FileLogTests, WritesStampedLinesIntoTheConfiguredFolder) {
    test::TemporaryFolder folder;
    FileLog::configure(folder.path() / "logs" / "." / "");
    fs::path expected = folder.path() / "logs" / "debug.log";
    EXPECT_EQ(FileLog::url(), expected);
    EXPECT_EQ(FileLog::previousURL(), folder.path() / "logs" / "debug.1.log");
    // Both names are given whether or not the files exist, the older generation first.
    EXPECT_EQ(FileLog::urls(), (std::array<fs::path, 2>{folder.path() / "logs" / "debug.1.log", expected}));

    FileLog::write("library: scanned 3 meetings");
    FileLog::write("two\nphysical lines");
    FileLog::flush();

    std::vector<std::string> lines = linesOf(contents(expected));
    // Two writes make three lines: a message with a line break is stamped once, at its start.
    ASSERT_EQ(lines.size(), 3u);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, lineForm)) << lines[0];
    EXPECT_EQ(match[1], "library: scanned 3 meetings");
    ASSERT_TRUE(std::regex_match(lines[1], match, lineForm)) << lines[1];
    EXPECT_EQ(match[1], "two");
    EXPECT_EQ(lines[2], "physical lines");
    EXPECT_EQ(contents(expected).back(), '\n');
}

TEST(FileLogTests, LinesFromManyThreadsArriveWholeAndInEachThreadsOrder) {
    test::TemporaryFolder folder;
    FileLog::configure(folder.path());
    constexpr int threads = 8;
    constexpr int perThread = 300;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t] {
            // The run of dots follows the line number, from 0 to 49, so a line cut short or mixed
            // with another no longer fits its number.
            for (int i = 0; i < perThread; ++i)
                FileLog::write("test: writer " + std::to_string(t) + " line " + std::to_string(i) + " " +
                               std::string(static_cast<std::size_t>(i % 50), '.'));
        });
    }
    for (auto& writer : writers)
        writer.join();
    FileLog::flush();

    const std::regex message(R"(test: writer (\d+) line (\d+) (\.*))");
    // Holds the next line number due from each writer; a new key starts at 0. Together with the
    // total of 8 × 300 = 2400 this shows nothing lost, doubled or out of order, while lines of
    // different writers may mix freely.
    std::map<int, int> next;
    std::vector<std::string> lines = linesOf(contents(folder.path() / "debug.log"));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * perThread));
    for (const std::string& line : lines) {
        std::smatch stamped, parts;
        ASSERT_TRUE(std::regex_match(line, stamped, lineForm)) << line;
        std::string text = stamped[1];
        ASSERT_TRUE(std::regex_match(text, parts, message)) << line;
        int writer = std::stoi(parts[1]);
        int index = std::stoi(parts[2]);
        ASSERT_EQ(index, next[writer]) << line;
        ASSERT_EQ(parts[3].length(), static_cast<std::size_t>(index % 50)) << line;
        ++next[writer];
    }
}

TEST(FileLogTests, KeepsWritingAfterItsFileIsDeleted) {
    test::TemporaryFolder folder;
    FileLog::configure(folder.path());
    FileLog::write("before");
    FileLog::flush();
    // The flush above puts the first line in the file that is now removed; without it, that line
    // could still be waiting and land in the new file.
    fs::remove(folder.path() / "debug.log");
    FileLog::write("after");
    FileLog::flush();
    std::vector<std::string> lines = linesOf(contents(folder.path() / "debug.log"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("] after")) << lines[0];
}

TEST(FileLogTests, AForkedChildExitsWithoutWaitingForTheQueueItCannotRun) {
    test::TemporaryFolder folder;
    FileLog::configure(folder.path());
    FileLog::write("parent");
    FileLog::flush();
    // fork copies only the calling thread. An exit handler in the child that waited for a log
    // worker would wait for a thread that is not there.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        std::exit(0); // runs the exit handlers, as a child that fails to exec would
    int status = 0;
    pid_t ended = 0;
    // Allows the child about 10 seconds, 2000 × 5 ms. waitpid gives 0 while it runs; a hung child
    // is then killed and reaped with ended still 0, so the assertion fails without leaving a
    // process behind.
    for (int i = 0; i < 2000 && ended == 0; ++i) {
        ended = ::waitpid(child, &status, WNOHANG);
        if (ended == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_EQ(ended, child) << "the child hung at exit";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(FileLogTests, StampsLinesInTheLocalTimeZoneToTheMillisecond) {
    using namespace std::chrono;
    // 2025-03-04 09:05:07.1239 UTC
    auto moment = system_clock::time_point(seconds(1741079107)) + microseconds(123'900);
    struct Case {
        const char* zone;
        const char* line;
    };
    // In a TZ string the sign counts westward: -5:30 is ahead of UTC, so 09:05 becomes 14:35, and
    // 10 is behind it, so 09:05 becomes 23:05 the day before. 123.9 ms shows as .123.
    const Case cases[] = {
        {"UTC0", "[2025-03-04 09:05:07.123] capture: started\n"},
        {"<+0530>-5:30", "[2025-03-04 14:35:07.123] capture: started\n"},
        {"<-10>10", "[2025-03-03 23:05:07.123] capture: started\n"},
    };
    for (const auto& c : cases) {
        ScopedEnvironment zone("TZ", c.zone);
        EXPECT_EQ(FileLog::formatLine("capture: started", moment), c.line) << c.zone;
    }
    ScopedEnvironment zone("TZ", "UTC0");
    // The milliseconds are cut, not rounded, so a line never shows a time still to come.
    EXPECT_EQ(FileLog::formatLine("", system_clock::time_point(seconds(1741079107)) + microseconds(999'999)),
              "[2025-03-04 09:05:07.999] \n");
}

TEST(FileLogTests, WithoutAConfiguredFolderTheApplicationAndOtherProgramsLogApart) {
    test::TemporaryFolder folder;
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", (folder.path() / "run").string());
    ScopedEnvironment data("XDG_DATA_HOME", (folder.path() / "data").string());
    fs::create_directory(folder.path() / "run");
    std::string pid = std::to_string(::getpid());

    // Both application names share one log in the data folder, while another program gets a file
    // with its process id in the name, so two running copies do not share one.
    EXPECT_EQ(FileLog::defaultURL("corvanel"), folder.path() / "data" / "Corvanel" / "debug.log");
    EXPECT_EQ(FileLog::defaultURL("corvanel-app"), folder.path() / "data" / "Corvanel" / "debug.log");
    EXPECT_EQ(FileLog::defaultURL("meeting-tool"),
              folder.path() / "run" / "corvanel" / "Corvanel" / ("meeting-tool-" + pid + ".log"));
    EXPECT_EQ(FileLog::processName(), "corvanel_core_tests");
    EXPECT_EQ(FileLog::defaultURL(),
              folder.path() / "run" / "corvanel" / "Corvanel" / ("corvanel_core_tests-" + pid + ".log"));

    struct stat status;
    // The test made only the run folder, so the corvanel folder inside it comes from asking for
    // the default location. lstat looks at the entry itself, and only the owner may have access.
    ASSERT_EQ(::lstat((folder.path() / "run" / "corvanel").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
}

TEST(FileLogTests, APlantedLinkInPlaceOfTheTemporaryFolderIsNotFollowed) {
    test::TemporaryFolder folder;
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", folder.path().string());
    fs::create_directory(folder.path() / "elsewhere");
    fs::create_directory_symlink(folder.path() / "elsewhere", folder.path() / "corvanel");
    // An empty path is the answer when the place is not usable: neither the link's target nor
    // another folder is used instead.
    EXPECT_EQ(FileLog::defaultURL("meeting-tool"), fs::path());
    EXPECT_TRUE(fs::is_empty(folder.path() / "elsewhere"));
}

} // namespace
} // namespace corvanel
