#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelCore/Search/IndexedMeeting.h"
#include "CorvanelCore/Search/SearchText.h"

#include "CorvanelCore/Tests/Search/LogCapture.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanel {
namespace {

Utterance line(AudioSource source, std::optional<SpeakerID> speaker, std::string text, double start,
               bool isFinal = true) {
    return Utterance{UUID::random(), source, std::move(speaker), std::move(text), start, start + 1, isFinal};
}

class IndexedMeetingTest : public ::testing::Test {
protected:
    IndexedMeetingTest() {
        meeting.id = UUID::random();
        meeting.title = "Café Planning";
        meeting.createdAt = Date{780000000};
    }
    std::filesystem::path transcript() const { return folder.path() / "transcript.json"; }

    test::TemporaryFolder folder;
    test::LogCapture log{folder.path()};
    Meeting meeting;
};

TEST_F(IndexedMeetingTest, StampFollowsTheTranscriptFileAndTheTitle) {
    EXPECT_EQ(IndexedMeeting::stampText(meeting, transcript()), "-1|0.0|Café Planning");
    AtomicFile::write(transcript(), "12345");
    // 2001-01-01 plus 600.25 s, the modification time as seconds since the reference date.
    struct timespec times[2] = {{978307800, 250000000}, {978307800, 250000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, transcript().c_str(), times, 0), 0);
    EXPECT_EQ(IndexedMeeting::stampText(meeting, transcript()), "5|600.25|Café Planning");
    struct timespec whole[2] = {{978307800, 0}, {978307800, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, transcript().c_str(), whole, 0), 0);
    EXPECT_EQ(IndexedMeeting::stampText(meeting, transcript()), "5|600.0|Café Planning");
}

TEST_F(IndexedMeetingTest, MissingOrUnreadableTranscriptsKeepTheTitleOnly) {
    IndexedMeeting missing = IndexedMeeting::read(meeting, transcript(), "s");
    EXPECT_EQ(missing.names, "cafe planning");
    EXPECT_TRUE(missing.lines.empty());
    EXPECT_TRUE(missing.speakers.empty());
    EXPECT_FALSE(log.contains("skipped unreadable"));

    AtomicFile::write(transcript(), "{ not json");
    IndexedMeeting unreadable = IndexedMeeting::read(meeting, transcript(), "s");
    EXPECT_EQ(unreadable, missing);
    EXPECT_TRUE(log.contains("search: skipped unreadable transcript for " + meeting.id.uuidString() + " \u2014 "));
}

TEST_F(IndexedMeetingTest, SpeakersAndNamesCountOnlyPeopleTheUserNamed) {
    TranscriptDocument document(
        {line(AudioSource::system, SpeakerID::cluster(2), "Ünïcode words here", 4),
         line(AudioSource::microphone, std::nullopt, "from the microphone", 1),
         line(AudioSource::system, SpeakerID::cluster(1), "still unnamed", 2),
         line(AudioSource::system, std::nullopt, "?!", 3),
         line(AudioSource::system, SpeakerID::cluster(3), "my own voice", 5),
         line(AudioSource::system, SpeakerID::cluster(1), "not final yet", 6, false),
         line(AudioSource::system, SpeakerID::cluster(1), "", 7)},
        {{"spk-1", SpeakerInfo{"Speaker 1", 1}},
         {"spk-2", SpeakerInfo{"  Zoë\n", 2}},
         {"spk-3", SpeakerInfo{" You ", 3}},
         {"spk-9", SpeakerInfo{"Quiet Person", 4}},
         {"guest", SpeakerInfo{"Typed Guest", 5}}},
        std::nullopt);
    AtomicFile::write(transcript(), document.encoded());
    IndexedMeeting indexed = IndexedMeeting::read(meeting, transcript(), "stamp");

    EXPECT_EQ(indexed.stamp, "stamp");
    ASSERT_EQ(indexed.lines.size(), 5u);
    EXPECT_EQ(indexed.lines[0].speaker, "you");
    EXPECT_EQ(indexed.lines[0].text, "from the microphone");
    EXPECT_EQ(indexed.lines[2].speaker, std::nullopt);
    EXPECT_EQ(indexed.lines[2].indexed, "");
    EXPECT_EQ(indexed.lines[3].indexed, "unicode words here");

    std::vector<IndexedMeeting::Speaker> expected = {
        {"spk-2", "Zoë", "zoe"}, {"spk-3", "You", "@you"}, {"you", "You", "@you"}};
    EXPECT_EQ(indexed.speakers, expected);
    // Named voices join the title, also one without lines and one named "You"; default names and
    // typed identifiers do not.
    std::string names = indexed.names;
    EXPECT_NE(names.find("zoe"), std::string::npos);
    EXPECT_NE(names.find("quiet person"), std::string::npos);
    EXPECT_EQ(names.find("speaker"), std::string::npos);
    EXPECT_EQ(names.find("typed"), std::string::npos);
    EXPECT_EQ(names.rfind("cafe planning", 0), 0u);
}

} // namespace
} // namespace corvanel
