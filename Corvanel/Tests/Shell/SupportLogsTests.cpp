#include "Corvanel/Shell/LogCollector.h"
#include "Corvanel/Shell/SupportLogs.h"
#include "Corvanel/Tests/QtTestApplication.h"
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "Platform/Archive/ZipArchive.h"

#include <gtest/gtest.h>

#include <map>

using namespace corvanel;
using namespace std::chrono_literals;
using Entry = platform::JournalReader::Entry;

namespace {

const auto collectionTime = std::chrono::system_clock::time_point(std::chrono::seconds(1'765'700'000)); // 2025-12-14

SupportLogs::MachineFacts someMachine() {
    return {"1.2", "345", "Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64", "AMD Ryzen 7 7840U", "Framework Laptop 13",
            34'359'738'368ull, 245'120'000'000ull, {"de-CH", "en"}};
}

// An application support folder as the product keeps it: the file logs beside the library's meetings.
struct SupportFolder {
    test::TemporaryFolder root;
    std::filesystem::path logs = root.path() / "support";
    std::filesystem::path temporary = root.path() / "tmp";
    std::filesystem::path out = root.path() / "out";
    std::vector<std::chrono::system_clock::time_point> journalAskedSince;

    SupportFolder() {
        std::filesystem::create_directories(logs / "Library" / "meeting-1");
        std::filesystem::create_directories(temporary);
        std::filesystem::create_directories(out);
        AtomicFile::write(logs / "Library" / "meeting-1" / "transcript.json", "{\"lines\": \"private words\"}");
    }

    SupportLogs::Sources sources(std::optional<std::string> crashes = std::nullopt) {
        SupportLogs::Sources sources;
        sources.temporaryDirectory = temporary;
        sources.fileLogs = {logs / "debug.1.log", logs / "debug.log"};
        sources.journal = [this](std::chrono::system_clock::time_point since) {
            journalAskedSince.push_back(since);
            return std::vector<Entry>{
                {collectionTime - 3600s, "app.corvanel.Corvanel", "capture", "capture: started"},
                {collectionTime - 60s, "app.corvanel.Corvanel", "", "no category"},
            };
        };
        sources.crashReports = [crashes](auto) { return crashes; };
        sources.machine = someMachine;
        sources.now = [] { return collectionTime; };
        return sources;
    }
};

std::map<std::string, std::string> archiveContents(const std::filesystem::path& archive) {
    std::map<std::string, std::string> contents;
    for (auto& entry : platform::ZipArchive::read(archive))
        contents[entry.name] = entry.contents;
    return contents;
}

std::vector<std::string> names(const std::map<std::string, std::string>& contents) {
    std::vector<std::string> keys;
    for (const auto& [name, _] : contents)
        keys.push_back(name);
    return keys;
}

} // namespace

TEST(SupportLogs, TheArchiveHoldsTheLogsAndTheMachineButNothingOfAMeeting) {
    SupportFolder folder;
    FileLog::configure(folder.logs);
    FileLog::write("capture: an earlier line");
    AtomicFile::write(folder.logs / "debug.1.log", "older generation\n");
    auto destination = folder.out / SupportLogs::suggestedArchiveName(collectionTime);
    EXPECT_EQ(destination.filename(), "Corvanel Logs 2025-12-14.zip");
    AtomicFile::write(destination, "an archive of last week");

    SupportLogs::collect(destination, folder.sources("Process 4242 (corvanel) of user 1000 dumped core.\n"));

    auto contents = archiveContents(destination);
    EXPECT_EQ(names(contents), (std::vector<std::string>{"crash-reports.txt", "debug.1.log", "debug.log",
                                                          "machine-info.txt", "system-log.txt"}));
    EXPECT_EQ(contents["debug.1.log"], "older generation\n");
    // The file log was flushed first, with the collection's own line.
    EXPECT_NE(contents["debug.log"].find("capture: an earlier line"), std::string::npos);
    EXPECT_NE(contents["debug.log"].find("app: collecting logs"), std::string::npos);
    EXPECT_EQ(contents["system-log.txt"], "2025-12-14T07:13:20Z app.corvanel.Corvanel [capture] capture: started\n"
                                          "2025-12-14T08:12:20Z app.corvanel.Corvanel [] no category");
    EXPECT_EQ(contents["machine-info.txt"], SupportLogs::machineInfoText(someMachine()));
    for (const auto& [name, text] : contents)
        EXPECT_EQ(text.find("private words"), std::string::npos) << name;
    ASSERT_EQ(folder.journalAskedSince.size(), 1u);
    EXPECT_EQ(folder.journalAskedSince[0], collectionTime - 604800s);

    // Nothing left behind: no working folder, no partial archive.
    EXPECT_FALSE(std::filesystem::exists(folder.temporary / "Corvanel Logs"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.out), {}), 1);
}

TEST(SupportLogs, WithoutAnyLogFileTheArchiveStillHoldsTheSystemLogAndTheMachine) {
    SupportFolder folder;
    auto sources = folder.sources();
    sources.fileLogs = {folder.logs / "missing.1.log", folder.logs / "missing.log"};
    sources.journal = [](auto) { return std::vector<Entry>{}; };
    auto destination = folder.out / "logs.zip";
    SupportLogs::collect(destination, sources);
    auto contents = archiveContents(destination);
    EXPECT_EQ(names(contents), (std::vector<std::string>{"machine-info.txt", "system-log.txt"}));
    EXPECT_EQ(contents["system-log.txt"], "");
}

TEST(SupportLogs, AFailureSaysWhyAndLeavesTheDestinationAsItWas) {
    using Code = LogCollectionError::Code;
    struct Case {
        const char* name;
        std::function<void(SupportLogs::Sources&, std::filesystem::path&)> breakIt;
        Code code;
    };
    const Case cases[] = {
        {"journal unreadable",
         [](auto& sources, auto&) {
             sources.journal = [](auto) -> std::vector<Entry> { throw platform::JournalReadError("The system log could not be opened: x"); };
         },
         Code::systemLog},
        {"working folder blocked",
         [](auto& sources, auto&) {
             AtomicFile::write(sources.temporaryDirectory / "blocker", "a file");
             sources.temporaryDirectory /= "blocker";
         },
         Code::workingFolder},
        {"destination folder missing", [](auto&, auto& destination) { destination = destination.parent_path() / "gone" / "logs.zip"; },
         Code::archive},
        {"destination is a folder",
         [](auto&, auto& destination) { std::filesystem::create_directories(destination.parent_path() / "folder.zip" / "inside");
             destination = destination.parent_path() / "folder.zip"; },
         Code::move},
    };
    for (const auto& c : cases) {
        SupportFolder folder;
        auto sources = folder.sources();
        auto destination = folder.out / "logs.zip";
        AtomicFile::write(destination, "kept");
        auto target = destination;
        c.breakIt(sources, target);
        try {
            SupportLogs::collect(target, sources);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const LogCollectionError& error) {
            EXPECT_EQ(error.code(), c.code) << c.name;
            EXPECT_FALSE(std::string(error.what()).empty()) << c.name;
        }
        EXPECT_EQ(AtomicFile::read(destination), "kept") << c.name;
        EXPECT_FALSE(std::filesystem::exists(folder.temporary / "Corvanel Logs")) << c.name;
        for (const auto& item : std::filesystem::directory_iterator(folder.out))
            EXPECT_NE(item.path().extension(), ".partial") << c.name;
    }
}

TEST(SupportLogs, MachineInfoNamesTheDistributionAndSaysWhatIsUnknown) {
    EXPECT_EQ(SupportLogs::machineInfoText(someMachine()),
              "Corvanel 1.2 (345), website\n"
              "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64\n"
              "AMD Ryzen 7 7840U, Framework Laptop 13, 32 GB\n"
              "Free disk: 245.12 GB\n"
              "Languages: de-CH, en\n");
    EXPECT_EQ(SupportLogs::machineInfoText({}), "Corvanel ? (?), website\nLinux\n?, ?, ? GB\nFree disk: ?\nLanguages: \n");

    // The running machine: every line is there and the distribution is named.
    auto facts = SupportLogs::currentMachine();
    EXPECT_FALSE(facts.distribution.empty());
    EXPECT_TRUE(facts.memory.has_value());
    auto text = SupportLogs::machineInfoText(facts);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
}

TEST(LogCollector, CollectsOnAThreadAndReportsOnTheMainThread) {
    test::QtTestApplication app;
    SupportFolder folder;
    LogCollector collector(folder.sources(), false);
    EXPECT_EQ(collector.suggestedArchiveName(), "Corvanel Logs 2025-12-14.zip");
    QString finished, failed;
    QObject::connect(&collector, &LogCollector::finished, [&](const QString& archive) { finished = archive; });
    QObject::connect(&collector, &LogCollector::failed, [&](const QString& reason) { failed = reason; });

    auto destination = QString::fromStdString((folder.out / "logs.zip").string());
    collector.collect(destination);
    EXPECT_TRUE(collector.isCollecting());
    ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return !collector.isCollecting(); }));
    EXPECT_EQ(finished, destination);
    EXPECT_TRUE(failed.isEmpty());

    collector.collect(QString::fromStdString((folder.out / "gone" / "logs.zip").string()));
    ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return !failed.isEmpty(); }));
}
