/*
 * Checks how LibraryScan turns a root of meeting folders into sorted meetings and a list of
 * issues, and how MeetingStore's listings build on it. Folders are mostly written by hand, so that
 * names, links and damaged contents can take shapes the store would not produce. Each test scans
 * the root and compares meetings, issues and their order with what was written; file stamps show
 * that scanning changes nothing. The scan's flag for settling cut-short recordings affects the
 * returned meetings and not the files.
 */
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Foundation/FileStamp.h"
#include "CorvanelCore/Library/LibraryScan.h"
#include "CorvanelCore/Library/MeetingStore.h"

#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <map>

using namespace corvanel;
using Reason = MeetingLibraryIssue::Reason;
namespace fs = std::filesystem;

namespace {

// Both strings are parsed and dereferenced at once, so they must be valid: a whole identifier and
// an ISO 8601 time.
Meeting meetingAt(const char* uuid, const char* created, Meeting::State state = Meeting::State::transcribed) {
    return Meeting{.id = *UUID::parse(uuid),
                   .title = std::string("Meeting ") + uuid,
                   .createdAt = *Date::fromISO8601(created),
                   .duration = 60,
                   .localeIdentifier = "en_US",
                   .state = state};
}

std::string lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Writes a meeting folder by hand, as another program or a damaged copy might have left it.
fs::path writeFolder(const fs::path& root, const std::string& name, const std::string& json) {
    // The name is taken as given and never checked against the identifier in the JSON, which lets
    // a test make the two disagree.
    fs::path folder = root / name;
    fs::create_directories(folder);
    AtomicFile::write(folder / "meeting.json", json);
    return folder;
}

// Every path under the root with its stamp, to show that a scan changes nothing.
std::map<fs::path, std::optional<FileStamp>> stampsUnder(const fs::path& root) {
    std::map<fs::path, std::optional<FileStamp>> stamps;
    // The iterator does not follow links to folders, so a linked meeting appears once as a link
    // and its target is not walked again. A link is recorded without a stamp, which still shows
    // that it is there.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        stamps[entry.path()] = entry.is_symlink() ? std::nullopt : FileStamp::of(entry.path());
    return stamps;
}

} // namespace

TEST(LibraryScanTest, EachKindOfUnreadableFolderIsReportedAndLeftAlone) {
    test::TemporaryFolder folder;
    const fs::path root = folder.path();
    // Lies inside the root but lacks the suffix, so the scan passes it by. It holds a complete
    // meeting.json for links to point at.
    const fs::path elsewhere = folder.path() / "elsewhere";
    fs::create_directories(elsewhere);

    Meeting good = meetingAt("5E1F5E1F-0000-4000-8000-000000000001", "2025-03-04T09:00:00Z");
    writeFolder(root, good.id.uuidString() + ".meeting", good.encoded());
    // The id inside may be lower case: it is parsed, not compared as text.
    Meeting lowerInside = meetingAt("5E1F5E1F-0000-4000-8000-000000000002", "2025-03-04T08:00:00Z");
    JsonValue lowered = lowerInside.json();
    // Only the text inside the JSON changes; the folder name keeps the identifier's own spelling.
    lowered["id"] = lower(lowerInside.id.uuidString());
    writeFolder(root, lowerInside.id.uuidString() + ".meeting", JsonWriter::pretty(lowered));
    AtomicFile::write(elsewhere / "meeting.json", good.encoded());

    // Each case builds one entry under the root and names the single issue expected for it.
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make; // given the entry's path
        Reason reason;
    };
    // These 35 characters need one more digit to be a whole identifier, so each case gets its own
    // by adding "1" to "9".
    const std::string a = "A0000000-0000-4000-8000-00000000000";
    // Missing means that nothing is found at the metadata path, unreadable that something is there
    // but is not a plain file in a real folder. Invalid means contents that cannot be decoded, and
    // mismatch a sound meeting under the wrong name. The lambdas capture locals by reference,
    // which is fine because they run within this test.
    std::vector<Case> cases = {
        {a + "1.meeting", [](const fs::path& p) { AtomicFile::write(p, "not a folder"); },
         Reason::unreadableMetadata},
        {a + "2.meeting",
         [&](const fs::path& p) {
             // The target is a sound meeting, so the issue comes from the entry being a link.
             // Following it would list that meeting a second time.
             fs::create_directory_symlink(root / (good.id.uuidString() + ".meeting"), p);
         },
         Reason::unreadableMetadata},
        {"._" + a + "3.meeting", [](const fs::path& p) { AtomicFile::write(p, std::string("\0\5\26\7", 4)); },
         Reason::unreadableMetadata},
        {a + "4.meeting", [](const fs::path& p) { fs::create_directory(p); }, Reason::missingMetadata},
        {a + "5.meeting",
         [&](const fs::path& p) {
             fs::create_directory(p);
             // A link whose target is gone counts as missing metadata, while the next case, a link
             // to an existing file, counts as unreadable.
             fs::create_symlink(elsewhere / "gone.json", p / "meeting.json");
         },
         Reason::missingMetadata},
        {a + "6.meeting",
         [&](const fs::path& p) {
             fs::create_directory(p);
             fs::create_symlink(elsewhere / "meeting.json", p / "meeting.json");
         },
         Reason::unreadableMetadata},
        {a + "7.meeting", [](const fs::path& p) { fs::create_directories(p / "meeting.json"); },
         Reason::unreadableMetadata},
        {a + "8.meeting",
         [&](const fs::path& p) {
             // Starts from a valid meeting and changes one value, so the unknown state alone makes
             // it invalid.
             JsonValue value = meetingAt((a + "8").c_str(), "2025-03-04T09:00:00Z").json();
             value["state"] = "archived";
             writeFolder(p.parent_path(), p.filename(), JsonWriter::pretty(value));
         },
         Reason::invalidMetadata},
        {lower(a) + "9.meeting",
         [&](const fs::path& p) {
             // The folder name is compared as text: "a0000000-..." does not match the identifier's
             // "A0000000-...", although both parse to the same value.
             writeFolder(p.parent_path(), p.filename(),
                         meetingAt((a + "9").c_str(), "2025-03-04T09:00:00Z").encoded());
         },
         Reason::identifierMismatch},
        {"B0000000-0000-4000-8000-000000000001.meeting",
         [&](const fs::path& p) { writeFolder(p.parent_path(), p.filename(), good.encoded()); },
         Reason::identifierMismatch},
        {"not-a-uuid.meeting", [](const fs::path& p) { fs::create_directory(p); }, Reason::missingMetadata},
    };
    for (const Case& c : cases)
        c.make(root / c.name);
    // Not meeting folders at all: never listed.
    writeFolder(root, "C0000000-0000-4000-8000-000000000001.MEETING", "{}");
    // The suffix has to be lower case, at the end, and preceded by something. If any of these were
    // taken for a meeting folder, it would add an entry and break the counts below.
    writeFolder(root, "C0000000-0000-4000-8000-000000000002.meeting.bak", "{}");
    writeFolder(root, ".meeting", "{}");
    AtomicFile::write(root / "voices.json", "{}");

    auto before = stampsUnder(root);
    LibraryScan scan = LibraryScan::scanLibrary(root, true);

    ASSERT_EQ(scan.meetings.size(), 2u);
    // The meeting of 09:00 precedes the one of 08:00, as the newest comes first.
    EXPECT_EQ(scan.meetings[0], good);
    EXPECT_EQ(scan.meetings[1], lowerInside);

    std::vector<MeetingLibraryIssue> expected;
    for (const Case& c : cases)
        expected.emplace_back(root / c.name, c.reason);
    // Issues come in byte order of their names, not in the order of the cases: "._A..." first,
    // then "A..." and "B...", then the lower-case "a...", and "not-a-uuid" last.
    std::sort(expected.begin(), expected.end(), [](const auto& x, const auto& y) {
        return x.directoryURL().filename().string() < y.directoryURL().filename().string();
    });
    ASSERT_EQ(scan.issues.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(scan.issues[i], expected[i]) << expected[i].directoryURL().filename() << " got "
                                               << MeetingLibraryIssue::text(scan.issues[i].reason());
    }
    // Checked before the store below is made, so only the scan is measured.
    EXPECT_EQ(stampsUnder(root), before);

    // The sync engine counts every folder that names a meeting, readable or not.
    MeetingStore store(root);
    MeetingStore::MeetingsOnDisk onDisk = store.meetingsOnDisk();
    EXPECT_EQ(onDisk.meetings, scan.meetings);
    std::unordered_set<UUID> folders{good.id, lowerInside.id};
    // "3" is left out because its name begins with "._" and so is not an identifier. "9" stays in:
    // its lower-case name parses to the same value, though the scan reports a mismatch.
    for (const char* last : {"1", "2", "4", "5", "6", "7", "8", "9"})
        folders.insert(*UUID::parse(a + last));
    folders.insert(*UUID::parse("B0000000-0000-4000-8000-000000000001"));
    EXPECT_EQ(onDisk.folders, folders);
}

TEST(LibraryScanTest, MeetingsComeNewestFirstAndTiesKeepFolderOrder) {
    test::TemporaryFolder folder;
    struct Entry {
        const char* uuid;
        const char* created;
    } entries[] = {
        {"00000000-0000-4000-8000-000000000003", "2025-03-04T09:00:00Z"},
        {"00000000-0000-4000-8000-000000000001", "2025-03-04T09:00:00Z"},
        {"00000000-0000-4000-8000-000000000004", "2025-03-05T09:00:00Z"},
        {"00000000-0000-4000-8000-000000000002", "2025-03-04T09:00:00Z"},
        {"00000000-0000-4000-8000-000000000005", "2024-12-31T23:59:59Z"},
    };
    // The three meetings that share a time are written as 3, 1, 2, so the expected 1, 2, 3 has to
    // come from sorting by folder name.
    for (const Entry& e : entries) {
        Meeting m = meetingAt(e.uuid, e.created);
        writeFolder(folder.path(), m.id.uuidString() + ".meeting", m.encoded());
    }
    std::vector<std::string> order;
    // The scan is a temporary, but it lives for the whole loop because the loop binds directly to
    // its data member. Index 35 is the last of the identifier's 36 characters.
    for (const Meeting& m : LibraryScan::scanLibrary(folder.path(), true).meetings)
        order.push_back(m.id.uuidString().substr(35));
    EXPECT_EQ(order, (std::vector<std::string>{"4", "1", "2", "3", "5"}));
}

TEST(LibraryScanTest, AnyNumberOfWorkersGivesTheSameMeetingsAndIssues) {
    test::TemporaryFolder folder;
    const fs::path root = folder.path();
    // Enough folders for every worker to take several batches, a damaged one among every few good ones,
    // and creation times that tie across folders far apart in name order.
    std::vector<Meeting> good;
    std::map<std::string, Reason> damaged;
    std::size_t withTranscript = 0;
    for (int i = 0; i < 400; ++i) {
        // Room for 36 characters and the terminating null.
        char uuid[37];
        // The first group scatters the names so that they do not sort in creation order: 1 gives
        // 00001EEF and 9 gives 00001667, which sorts earlier. The last group holds i itself, which
        // keeps every identifier unique.
        std::snprintf(uuid, sizeof uuid, "%08X-0000-4000-8000-%012X", (i * 7919) % 65536, i);
        char created[32];
        // Days run from 1 to 9 and repeat, so 0 and 9 both fall on 1 March and must be ordered by
        // name.
        std::snprintf(created, sizeof created, "2025-03-%02dT09:00:00Z", 1 + i % 9);
        Meeting meeting = meetingAt(uuid, created, i % 11 == 0 ? Meeting::State::recording : Meeting::State::transcribed);
        const std::string name = meeting.id.uuidString() + ".meeting";
        const std::string json = meeting.encoded();
        // The four odd remainders each damage 50 of the 400 folders, which leaves 200 good ones
        // and 200 issues before the link is added.
        switch (i % 8) {
        case 1: // a write cut short: half the bytes
            writeFolder(root, name, json.substr(0, json.size() / 2));
            damaged[name] = Reason::invalidMetadata;
            break;
        case 3: // cut short before anything was written
            writeFolder(root, name, "");
            damaged[name] = Reason::invalidMetadata;
            break;
        case 5: // an atomic write that never got to its rename: only the temporary file is there
            fs::create_directories(root / name);
            // The JSON here is complete, but under the temporary name it must not be used, and the
            // folder counts as having no metadata.
            AtomicFile::write(root / name / ".meeting.json.tmp", json);
            damaged[name] = Reason::missingMetadata;
            break;
        case 7: // damaged beyond JSON: a folder where the file should be
            fs::create_directories(root / name / "meeting.json");
            damaged[name] = Reason::unreadableMetadata;
            break;
        default:
            writeFolder(root, name, json);
            // Some with a transcript beside it, of a size and time of their own.
            if (i % 3 == 0) {
                // The size equals i, so the stamps differ between meetings. For 0 the file is
                // empty, yet it exists and counts. Good meetings have even i, so every sixth one
                // gets a transcript, 67 in all.
                AtomicFile::write(root / name / "transcript.json", std::string(static_cast<std::size_t>(i), 'x'));
                ++withTranscript;
            }
            good.push_back(meeting);
        }
    }
    const std::string linked = "FFFFFFFF-0000-4000-8000-000000000001.meeting";
    // Points at a good folder, so a scan that followed it would not report the issue expected
    // here.
    fs::create_directory_symlink(root / (good.front().id.uuidString() + ".meeting"), root / linked);
    damaged[linked] = Reason::unreadableMetadata;

    // The result of a single worker is checked in full and then serves as the reference for the
    // other worker counts.
    const LibraryScan one = LibraryScan::scanLibrary(root, true, 1);
    ASSERT_EQ(one.meetings.size(), good.size());
    for (std::size_t i = 1; i < one.meetings.size(); ++i) {
        const Meeting& a = one.meetings[i - 1];
        const Meeting& b = one.meetings[i];
        // Each neighbour must be strictly ordered: a later time first, or at equal times the
        // smaller identifier. This also rules out duplicates.
        EXPECT_TRUE(a.createdAt > b.createdAt || (a.createdAt == b.createdAt && a.id.uuidString() < b.id.uuidString()));
    }
    // Every eleventh meeting was written as still recording, so this shows that settling reached
    // the good ones among them.
    EXPECT_TRUE(std::none_of(one.meetings.begin(), one.meetings.end(),
                             [](const Meeting& m) { return m.state == Meeting::State::recording; }));
    ASSERT_EQ(one.issues.size(), damaged.size());
    // The map iterates in name order, the same order the issues come in. The size check above
    // keeps this iterator from running past the end.
    auto expected = damaged.begin();
    for (const MeetingLibraryIssue& issue : one.issues) {
        EXPECT_EQ(issue, MeetingLibraryIssue(root / expected->first, expected->second));
        ++expected;
    }

    // Transcripts were not asked for, so the list is empty rather than filled with empty stamps.
    EXPECT_TRUE(one.transcripts.empty());

    // Runs from a single worker up to 64, far above the eight that scanWorkerCount() may return.
    for (std::size_t workers : {1u, 2u, 8u, 64u}) {
        SCOPED_TRACE(workers);
        const LibraryScan many = LibraryScan::scanLibrary(root, true, workers);
        EXPECT_EQ(many.meetings, one.meetings);
        EXPECT_EQ(many.issues, one.issues);
        // Stamping the transcripts changes nothing else, and each stamp is its own meeting's.
        const LibraryScan stamped = LibraryScan::scanLibrary(root, true, workers, LibraryScan::Transcripts::stamped);
        EXPECT_EQ(stamped.meetings, one.meetings);
        EXPECT_EQ(stamped.issues, one.issues);
        // Meetings and stamps are matched by index, so the sizes must agree before the loop below
        // uses one index for both.
        ASSERT_EQ(stamped.transcripts.size(), stamped.meetings.size());
        std::size_t seen = 0;
        for (std::size_t k = 0; k < stamped.meetings.size(); ++k) {
            const fs::path folder = root / (stamped.meetings[k].id.uuidString() + ".meeting");
            // The expected stamp is read from this meeting's own folder. If sorting moved the
            // meetings without their stamps, the two would differ here.
            EXPECT_EQ(stamped.transcripts[k], FileStamp::of(folder / "transcript.json")) << folder;
            seen += stamped.transcripts[k].has_value();
        }
        // Guards against a scan that leaves every stamp empty: as many must be set as there were
        // transcripts written.
        EXPECT_EQ(seen, withTranscript);
    }
    EXPECT_GE(LibraryScan::scanWorkerCount(), 1u);
    EXPECT_LE(LibraryScan::scanWorkerCount(), 8u);
}

TEST(LibraryScanTest, CutShortRecordingsAreSettledOnlyWhenAsked) {
    test::TemporaryFolder folder;
    Meeting recording =
        meetingAt("5E1F5E1F-0000-4000-8000-000000000001", "2025-03-04T09:00:00Z", Meeting::State::recording);
    fs::path path = writeFolder(folder.path(), recording.id.uuidString() + ".meeting", recording.encoded());
    // Kept to compare with the file after the scans and the validation.
    auto stamp = FileStamp::of(path / "meeting.json");

    EXPECT_EQ(LibraryScan::scanLibrary(folder.path(), false).meetings.at(0).state, Meeting::State::recording);
    // The recording is reported as needing transcription, but only in the returned meeting; the
    // stamp check below shows that the file was not rewritten.
    EXPECT_EQ(LibraryScan::scanLibrary(folder.path(), true).meetings.at(0).state,
              Meeting::State::needsTranscription);
    // With no name given, the folder's own name is compared with the identifier, and here they
    // agree.
    EXPECT_EQ(LibraryScan::validateMeetingFolder(path, std::nullopt, false).state, Meeting::State::recording);
    EXPECT_EQ(FileStamp::of(path / "meeting.json"), stamp);

    // A copy staged under another name is checked against the name it will have.
    fs::path staged = folder.path() / "staging";
    // Without options, fs::copy takes the files directly inside a folder and no subfolders, which
    // is enough for the one metadata file.
    fs::copy(path, staged);
    // "staging" is not the meeting's folder name, so validation throws. Giving the final name
    // makes the same copy pass.
    EXPECT_THROW(LibraryScan::validateMeetingFolder(staged, std::nullopt, false), LibraryValidationError);
    EXPECT_EQ(LibraryScan::validateMeetingFolder(staged, recording.id.uuidString() + ".meeting", false),
              recording);
}

TEST(LibraryScanTest, StoreListingsOfEmptyMissingAndBrokenRoots) {
    test::TemporaryFolder folder;
    // Neither "new" nor "Library" exists yet. The store has to create both, and a fresh library
    // lists as empty rather than as an error.
    MeetingStore missing(folder.path() / "new" / "Library");
    EXPECT_EQ(missing.librarySnapshot(), MeetingLibrarySnapshot{});
    EXPECT_TRUE(fs::is_directory(folder.path() / "new" / "Library"));
    EXPECT_TRUE(missing.allMeetings().empty());

    AtomicFile::write(folder.path() / "file", "not a folder");
    MeetingStore broken(folder.path() / "file");
    // allMeetings() answers a root it cannot list with an empty list, while the two calls below
    // throw. A caller that must tell an empty library from an unreadable one needs those.
    EXPECT_TRUE(broken.allMeetings().empty());
    EXPECT_THROW(broken.librarySnapshot(), FileError);
    EXPECT_THROW(broken.meetingsOnDisk(), FileError);
    // Unlike the store, the scan does not create a missing root; it throws.
    EXPECT_THROW(LibraryScan::scanLibrary(folder.path() / "absent", true), FileError);

    Meeting recording =
        meetingAt("5E1F5E1F-0000-4000-8000-000000000001", "2025-03-04T09:00:00Z", Meeting::State::recording);
    missing.create(recording);
    MeetingLibrarySnapshot snapshot = missing.librarySnapshot();
    ASSERT_EQ(snapshot.meetings.size(), 1u);
    // The store's listings settle a cut-short recording, as a scan does when given true, and both
    // listings must agree on it.
    EXPECT_EQ(snapshot.meetings[0].state, Meeting::State::needsTranscription);
    EXPECT_EQ(missing.allMeetings(), snapshot.meetings);
}
