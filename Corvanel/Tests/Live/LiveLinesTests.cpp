/*
 * Checks how remote speakers are put on the lines of a recording. Test lines on the system track
 * carry no speaker of their own; a map from line id to speaker claims some of them, and an
 * unclaimed one may take over the remote speaker heard shortly before. The first test goes through
 * the LiveLines constructor, which also takes the line to start from; the others call
 * resolveSpeakers directly. There the last remote speaker and the end of their line travel through
 * one argument, so a test that calls twice empties it in between.
 */
#include "Corvanel/Live/LiveLines.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using Speaker = SessionState::LiveSpeaker;

// A microphone line is marked as the user whatever speaker is passed; the argument counts for
// system lines alone, which stay unnamed by default.
Utterance finalLine(AudioSource source, double start, double end, std::optional<SpeakerID> speaker = std::nullopt) {
    Utterance made;
    made.id = UUID::random();
    made.source = source;
    made.speaker = source == AudioSource::microphone ? std::optional(SpeakerID::you()) : speaker;
    made.start = start;
    made.end = end;
    made.isFinal = true;
    return made;
}

TEST(LiveLines, SpeakersAreColouredInOrderOfTheWholeRecordingWhateverLineTheBuildStartsAt) {
    std::vector<Utterance> lines;
    for (int i = 0; i < 100; ++i)
        lines.push_back(finalLine(AudioSource::system, i * 10, i * 10 + 5)); // 5 s apart: no line inherits
    const LiveLines::LiveSpeakers speakers{{lines[5].id, Speaker{"voice-1", "Speaker 1"}},
                                           {lines[40].id, Speaker{"zoom:ann", "Ann"}},
                                           {lines[85].id, Speaker{"zoom:ann", "Ann"}},
                                           {lines[99].id, Speaker{"voice-1", "Speaker 1"}}};
    const LiveLines live(lines, 80, speakers);

    ASSERT_EQ(live.document.utterances.size(), 20u);
    EXPECT_EQ(live.document.utterances.front().id, lines[80].id);
    EXPECT_EQ(live.document.utterances[5].speaker, SpeakerID{"live-zoom:ann"});
    EXPECT_EQ(live.document.utterances[19].speaker, SpeakerID{"live-voice-1"});
    EXPECT_EQ(live.document.utterances[11].speaker, std::nullopt);
    EXPECT_EQ(live.speakerIDs, (std::map<std::string, std::string>{{"voice-1", "live-voice-1"}, {"zoom:ann", "live-zoom:ann"}}));
    EXPECT_EQ(live.document.speakers, (std::map<std::string, SpeakerInfo>{{"you", SpeakerInfo{"You", 0}},
                                                                          {"live-voice-1", SpeakerInfo{"Speaker 1", 1}},
                                                                          {"live-zoom:ann", SpeakerInfo{"Ann", 2}}}));
    EXPECT_EQ(live.lastRemote, (LiveLines::Remote{SpeakerID{"live-voice-1"}, 995}));

    // A first line past the end leaves no lines but keeps the speakers.
    const LiveLines none(lines, 200, speakers);
    EXPECT_TRUE(none.document.utterances.empty());
    EXPECT_EQ(none.document.speakers.size(), 3u);
}

TEST(LiveLines, AnUnclaimedRemoteLineGoesToTheRemoteSpeakerJustBeforeIt) {
    const LiveLines::LiveSpeakers none;
    const std::map<std::string, std::string> ids{{"voice-1", "live-voice-1"}};
    struct Case {
        const char* name;
        double start; // of the unclaimed line; the claimed one ends at 10, a microphone line lies between
        bool inherits;
    };
    // The gap runs from the claimed line's end at 10 to the unclaimed line's start, and exactly 4
    // s still inherits. An overlap gives a negative gap, 9 - 10 = -1, and inherits too.
    for (const Case& row : {Case{"3.9 s after", 13.9, true}, Case{"4 s after", 14, true},
                            Case{"4.1 s after", 14.1, false}, Case{"overlapping", 9, true}}) {
        Utterance claimed = finalLine(AudioSource::system, 2, 10);
        Utterance mine = finalLine(AudioSource::microphone, 10.5, 11.5);
        Utterance unclaimed = finalLine(AudioSource::system, row.start, row.start + 2);
        std::optional<LiveLines::Remote> last;
        std::vector<Utterance> resolved = LiveLines::resolveSpeakers(
            {claimed, mine, unclaimed}, {{claimed.id, Speaker{"voice-1", "Speaker 1"}}}, ids, last);
        ASSERT_EQ(resolved.size(), 3u);
        EXPECT_EQ(resolved[0].speaker, SpeakerID{"live-voice-1"}) << row.name;
        EXPECT_EQ(resolved[1].speaker, SpeakerID::you()) << row.name;
        EXPECT_EQ(resolved[2].speaker, row.inherits ? std::optional(SpeakerID{"live-voice-1"}) : std::nullopt) << row.name;
        // Stops the test before the dereference below if an inheriting case left no last speaker.
        ASSERT_TRUE(last || !row.inherits) << row.name;
        if (row.inherits) {
            // An inherited line moves the end forward just as a claimed one does: started at 14,
            // it leaves 16 behind, not the claimed line's 10.
            EXPECT_EQ(*last, (LiveLines::Remote{SpeakerID{"live-voice-1"}, row.start + 2})) << row.name;
        }
    }
}

TEST(LiveLines, LinesAreVisitedByStartAndEqualStartsKeepTheirOrder) {
    const std::map<std::string, std::string> ids{{"voice-1", "live-voice-1"}};
    Utterance named = finalLine(AudioSource::system, 0, 5);
    Utterance same = finalLine(AudioSource::system, 0, 3);
    const LiveLines::LiveSpeakers speakers{{named.id, Speaker{"voice-1", "Speaker 1"}}};

    std::optional<LiveLines::Remote> last;
    std::vector<Utterance> resolved = LiveLines::resolveSpeakers({same, named}, speakers, ids, last);
    EXPECT_EQ(resolved[0].speaker, std::nullopt); // visited first: nobody spoke before it
    // Emptied so that the name expected next can only come from the order of the lines, not from
    // the speaker the call above left behind.
    last.reset();
    resolved = LiveLines::resolveSpeakers({named, same}, speakers, ids, last);
    EXPECT_EQ(resolved[1].speaker, SpeakerID{"live-voice-1"});

    // A line given first but starting later is visited after the one before it, and stays in its place.
    Utterance later = finalLine(AudioSource::system, 6, 8);
    last.reset();
    // By start, the named line (0 to 5) is visited first; the later one begins 1 s after it ends
    // and inherits.
    resolved = LiveLines::resolveSpeakers({later, named}, speakers, ids, last);
    EXPECT_EQ(resolved[0].id, later.id);
    EXPECT_EQ(resolved[0].speaker, SpeakerID{"live-voice-1"});
    EXPECT_EQ(last, (LiveLines::Remote{SpeakerID{"live-voice-1"}, 8}));
}

} // namespace
} // namespace corvanel
