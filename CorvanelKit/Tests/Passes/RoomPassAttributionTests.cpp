/*
 * Tests how RoomPass::attribute gives the lines of a system track their speakers. input() builds
 * lines and word times, test::roomTrack builds the sound, and test models take the place of the
 * real ones and record how they were used. The pass first tells voices apart over the whole track;
 * where lines belong to several voices and have words, a windowed diarization can then split a
 * line. The tests compare the split document, the unsplit byLine version, the voiceprints, the
 * progress and the log, and then check the numbering, the stretch heard again and cancellation.
 */
#include "CorvanelKit/Passes/RoomPass.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "CorvanelKit/Tests/Passes/RoomVoices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace corvanel {
namespace {

using test::axis;
using test::voiceA;
using test::voiceB;

// A final system line without a speaker; its words follow the text's words, one (start, end) each.
struct SystemLine {
    std::string text;
    double start, end;
    std::vector<std::pair<double, double>> words;
};

// `words` is keyed by the id of the utterance, so both members have to come from the same call of
// input().
struct Input {
    std::vector<Utterance> utterances;
    RoomPass::Words words;
};

Input input(const std::vector<SystemLine>& lines) {
    Input in;
    for (const SystemLine& l : lines) {
        // The id is random, so tests compare speakers by the position of a line and not by its id.
        const Utterance u{UUID::random(), AudioSource::system, std::nullopt, l.text, l.start, l.end, true};
        in.utterances.push_back(u);
        std::istringstream text(l.text);
        std::string word;
        // Stops at the shorter of the text and the times. Splitting is at white space, so
        // punctuation stays on its word: "charlie." keeps its full stop and 9-9.8 s. A line
        // without times gets no entry in the map at all.
        for (std::size_t i = 0; i < l.words.size() && text >> word; ++i)
            in.words[u.id].push_back({word, l.words[i].first, l.words[i].second});
    }
    return in;
}

// A line without a speaker gives "-" and not a gap, so the positions still match the lines.
std::vector<std::string> speakersOf(const TranscriptDocument& document) {
    std::vector<std::string> speakers;
    for (const Utterance& line : document.utterances)
        speakers.push_back(line.speaker ? line.speaker->rawValue : "-");
    return speakers;
}

// A 0-11 s, B 12-24 s, A 25-30 s: each voice speaks long enough to be a voice of its own.
const std::vector<float>& threeTurns() {
    static const std::vector<float> track =
        test::roomTrack(30, {{0, 11, voiceA}, {12, 24, voiceB}, {25, 30, voiceA}});
    return track;
}

// One line over the change from A to B, with a sentence end between them, and one of A after it.
const std::vector<SystemLine> acrossTheChange = {
    {"Alpha bravo charlie. Delta echo foxtrot.", 7, 17,
     {{7, 7.8}, {8, 8.8}, {9, 9.8}, {13, 13.8}, {14, 14.8}, {15, 15.8}}},
    {"Golf hotel.", 26, 28, {{26, 26.8}, {27, 27.8}}},
};

// A field that a row leaves out keeps its default, and the empty ones are checked too: a row
// without voiceprints expects none. Only `logged` is looser, as further "room: " lines are
// allowed.
struct Row {
    const char* name;
    std::vector<float> track;
    std::vector<SystemLine> lines;
    bool dropWords = false;
    bool failSegmentation = false;
    int failWindowsFrom = -1; // the segmentation call from which it throws
    // `document` has the lines after any split, `byLine` the lines as they came in. Both use the
    // same speaker numbers, which are given in the order of the document's lines.
    std::vector<std::string> document, byLine;
    std::map<std::string, std::size_t> voiceprints; // speaker → axis of its voiceprint
    std::size_t pieces = 0;
    // The whole-track diarization accounts for one load, and rows that reach the windowed one
    // expect two more.
    int segmenterLoads = 0;
    std::vector<std::string> logged; // among the "room: " lines
};

TEST(RoomPassAttribute, GivesLinesTheirVoicesNumberedByFirstLine) {
    // The sound at 14.2-14.8 s stands apart from both long turns, so the line at 14-15 s has only
    // 0.6 s of voice beneath it.
    const std::vector<float> oneVoice = test::roomTrack(30, {{0, 12, voiceA}, {14.2, 14.8, voiceA}, {16, 30, voiceA}});
    // B speaks 12-23 s, where no line is, and 25.2-25.8 s too briefly for a span.
    const std::vector<float> quietB =
        test::roomTrack(40, {{0, 11, voiceA}, {12, 23, voiceB}, {25.2, 25.8, voiceB}, {28, 40, voiceA}});
    // In the line at 7-17 s, A speaks 7-11 s (4 s) and B 12-17 s (5 s), so the unsplit line is
    // B's. When it is split, the document runs A, B, A: A is spk-1, and byLine reads spk-2, spk-1.
    // When the windows fail, the line stays whole and B comes first, so B is spk-1 and the
    // voiceprints trade places.
    const std::vector<Row> rows = {
        {.name = "no lines: no diarization", .track = threeTurns(), .segmenterLoads = 0},
        {.name = "one voice: covered lines and a line of its sound alone are its; no windows",
         .track = oneVoice,
         .lines = {{"One two.", 1, 5, {{1, 2}, {3, 4}}}, {"Three.", 14, 15, {{14.2, 14.8}}}},
         .document = {"spk-1", "spk-1"},
         .byLine = {"spk-1", "spk-1"},
         .voiceprints = {{"spk-1", 0}},
         .segmenterLoads = 1},
        {.name = "a second voice with no line is left out",
         .track = quietB,
         .lines = {{"One two.", 1, 5, {}}, {"Three four.", 30, 34, {}}},
         .dropWords = true,
         .document = {"spk-1", "spk-1"},
         .byLine = {"spk-1", "spk-1"},
         .voiceprints = {{"spk-1", 0}},
         .segmenterLoads = 1,
         .logged = {"room: 2 voices told apart, 1 with no line of their own"}},
        {.name = "a second voice that room attribution gives a line keeps its voiceprint",
         .track = quietB,
         .lines = {{"One two.", 1, 5, {}}, {"Hm.", 25, 26, {}}, {"Three four.", 30, 34, {}}},
         .dropWords = true,
         .document = {"spk-1", "spk-2", "spk-1"},
         .byLine = {"spk-1", "spk-2", "spk-1"},
         .voiceprints = {{"spk-1", 0}, {"spk-2", 1}},
         .segmenterLoads = 1,
         .logged = {"room: 2 voices told apart, 1 with no line of their own"}},
        {.name = "the diarizer's first voice speaks second: the first line's voice is spk-1",
         .track = threeTurns(),
         .lines = {{"Delta echo.", 14, 18, {{14, 15}, {16, 17}}}, {"Golf hotel.", 26, 28, {{26, 26.8}, {27, 27.8}}}},
         .document = {"spk-1", "spk-2"},
         .byLine = {"spk-1", "spk-2"},
         .voiceprints = {{"spk-1", 1}, {"spk-2", 0}},
         .pieces = 2,
         .segmenterLoads = 1 + 2},
        {.name = "a line over a change of speaker is split there and numbered anew",
         .track = threeTurns(),
         .lines = acrossTheChange,
         .document = {"spk-1", "spk-2", "spk-1"},
         .byLine = {"spk-2", "spk-1"}, // the whole line went to B, who spoke longest in it
         .voiceprints = {{"spk-1", 0}, {"spk-2", 1}},
         .pieces = 3,
         .segmenterLoads = 1 + 2},
        {.name = "a failed windowed diarization keeps the lines whole",
         .track = threeTurns(),
         .lines = acrossTheChange,
         .failWindowsFrom = 3, // the whole track is three windows
         .document = {"spk-1", "spk-2"},
         .byLine = {"spk-1", "spk-2"},
         .voiceprints = {{"spk-1", 1}, {"spk-2", 0}},
         .segmenterLoads = 1 + 2,
         .logged = {"room: telling words apart failed: windows failed"}},
        {.name = "a failed diarization leaves every line without a speaker",
         .track = threeTurns(),
         .lines = acrossTheChange,
         .failSegmentation = true,
         .document = {"-", "-"},
         .byLine = {"-", "-"},
         .segmenterLoads = 1,
         .logged = {"room: speaker identification failed: no segmentation model"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::LogLines log;
        auto models = test::roomModels();
        models->failLoading = row.failSegmentation;
        if (row.failWindowsFrom >= 0) {
            // Copied before the member is replaced; a wrapper that called models->segments would
            // call itself. Both captures are by value because the wrapper outlives this block.
            const auto segments = models->segments;
            models->segments = [segments, from = row.failWindowsFrom](std::span<const float> chunk, int call) {
                // Calls count from 0. With `from` at 3, calls 0 to 2 serve the three windows of
                // the whole track, and the first call of the windowed diarization throws.
                if (call >= from)
                    throw std::runtime_error("windows failed");
                return segments(chunk, call);
            };
        }
        Input in = input(row.lines);
        if (row.dropWords)
            in.words.clear();
        std::vector<double> fractions;
        const RoomPass::Attribution result =
            RoomPass::attribute(in.utterances, in.words, row.track, 0, RoomPass::activityLanes, 1.0,
                                [&](double f) { fractions.push_back(f); }, test::speakerModels(models));

        EXPECT_EQ(speakersOf(result.document), row.document);
        EXPECT_EQ(speakersOf(result.byLine), row.byLine);
        std::map<std::string, std::size_t> prints;
        // Reduces each voiceprint to the position of its largest value: 0 for voice A, 1 for voice
        // B. This shows whose voice a speaker number carries without comparing floats.
        for (const auto& [speaker, print] : result.voiceprints)
            prints[speaker.rawValue] = std::size_t(std::max_element(print.vector.begin(), print.vector.end()) -
                                                   print.vector.begin());
        // Comparing whole maps also catches a voiceprint for a voice that was left out of the
        // document.
        EXPECT_EQ(prints, row.voiceprints);
        EXPECT_EQ(result.pieces.size(), row.pieces);
        EXPECT_EQ(models->loads, row.segmenterLoads);
        // Progress comes from the windowed diarization alone, and it runs to its end when it succeeds.
        if (row.segmenterLoads <= 1) {
            // The row whose windows fail meets neither branch: it expects three loads but no
            // pieces, and how far its progress came before the failure is left open.
            EXPECT_TRUE(fractions.empty());
        } else if (row.pieces > 0) {
            // Ends the test before back() is called on an empty vector.
            ASSERT_FALSE(fractions.empty());
            EXPECT_EQ(fractions.back(), 1.0);
        }
        const auto roomLines = log.starting("room: ");
        for (const std::string& line : row.logged)
            EXPECT_NE(std::find(roomLines.begin(), roomLines.end(), line), roomLines.end()) << line;
        // The two results are documents of their own, even where their speakers are the same.
        EXPECT_NE(result.document.generation, result.byLine.generation);
        // Each voiceprint has to belong to a speaker the document lists. The reverse is not
        // required here.
        for (const auto& [speaker, print] : result.voiceprints)
            EXPECT_TRUE(result.document.speakers.count(speaker.rawValue)) << speaker.rawValue;
    }
}

TEST(RoomPassAttribute, TheDiarizerNumbersTheFirstSpeakerFirst) {
    // What makes "the diarizer's first voice speaks second" above a real renumbering.
    const auto diarization = WindowDiarizer(test::roomModels()).diarization(threeTurns(), std::nullopt);
    // A speaks from 0 s, so cluster 1 is A, on axis 0. In the row above, the first line is at
    // 14-18 s, inside B's turn, and its spk-1 is on axis 1, so the pass must have numbered the
    // voices again.
    EXPECT_EQ(diarization.voiceprints.at(SpeakerID::cluster(1)).vector, axis(0));
}

TEST(RoomPassAttribute, ALongFirstWordIsHeardFromItsLastFourTenths) {
    // The line of B after A's is heard again over its span: from its first word's start (taken 0.4 s
    // before that word's end when the word is longer) to its last word's end, 12.9 s.
    struct Case {
        std::pair<double, double> firstWord;
        double heardFrom;
    };
    // The first word of 10.0-11.2 s lasts 1.2 s, so hearing starts at 11.2 - 0.4 = 10.8 s. The
    // word of 10.0-10.4 s lasts exactly 0.4 s and is heard from its own start.
    for (const Case& c : {Case{{10.0, 11.2}, 10.8}, Case{{10.0, 10.4}, 10.0}}) {
        SCOPED_TRACE(c.heardFrom);
        auto models = test::roomModels();
        const auto track = test::roomTrack(35, {{0, 8, voiceA}, {9.5, 22, voiceB}, {23, 35, voiceA}});
        const Input in = input({{"Alpha bravo.", 1, 6, {{1, 2}, {3, 4}}},
                                {"Delta echo foxtrot golf.", 10, 13, {c.firstWord, {11.4, 11.9}, {12, 12.5}, {12.6, 12.9}}}});
        RoomPass::attribute(in.utterances, in.words, track, 0, 2, 1.0, {}, test::speakerModels(models));
        // Both ends are rounded to samples before subtracting, at 16000 samples a second. From
        // 10.8 s this gives 206400 - 172800 = 33600 samples, from 10.0 s it gives 46400.
        const auto heard = std::size_t(std::llround(12.9 * 16000) - std::llround(c.heardFrom * 16000));
        // The length the other case would give. It must not turn up, which shows that the start
        // really depends on the length of the first word.
        const auto other = std::size_t(std::llround(12.9 * 16000) - std::llround((c.heardFrom == 10.0 ? 10.8 : 10.0) * 16000));
        // The stretches given to the embedding model are told apart by length alone, so the two
        // lengths have to differ from those of other stretches in this track.
        std::vector<std::size_t> sizes;
        for (const auto& stretch : models->embedded)
            sizes.push_back(stretch.size());
        EXPECT_NE(std::find(sizes.begin(), sizes.end(), heard), sizes.end());
        EXPECT_EQ(std::find(sizes.begin(), sizes.end(), other), sizes.end());
    }
}

TEST(RoomPassAttribute, AStopEndsItWithCancellation) {
    // Stopped during the whole-track diarization, and after it failed; the windowed diarization's stop.
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing);
        auto models = test::roomModels();
        // With loading failing, the pass would otherwise return lines without speakers, as a row
        // above shows. A stop has to win over that fallback and still throw.
        models->failLoading = failing;
        std::stop_source stop;
        // The stop is requested before the call, so the pass meets it at its first stage.
        stop.request_stop();
        const Input in = input(acrossTheChange);
        EXPECT_THROW(RoomPass::attribute(in.utterances, in.words, threeTurns(), 0, 2, 1.0, {},
                                         test::speakerModels(models), stop.get_token()),
                     CancellationError);
    }
    // Progress is reported by the windowed diarization alone, so a stop requested from the
    // callback lands in that stage. A failure there would keep the lines whole, but a cancellation
    // has to reach the caller.
    auto models = test::roomModels();
    std::stop_source stop;
    const Input in = input(acrossTheChange);
    EXPECT_THROW(RoomPass::attribute(in.utterances, in.words, threeTurns(), 0, 2, 1.0,
                                     [&](double) { stop.request_stop(); }, test::speakerModels(models),
                                     stop.get_token()),
                 CancellationError);
}

} // namespace
} // namespace corvanel
