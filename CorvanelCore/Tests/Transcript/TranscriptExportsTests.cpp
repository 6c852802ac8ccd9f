/*
 * Checks what TranscriptPresentation writes for export: Markdown, plain text, SubRip and WebVTT,
 * along with the caption cues, their timecodes and the text of a selection. Small builders turn a
 * few spoken lines into a TranscriptDocument and wrap it in a presentation, whose output is then
 * compared with exact strings, so a changed blank, line end or order fails a test. The golden test
 * takes its input and expected output from fixture files, while the other tests spell theirs out.
 * Two tests edit the paragraphs after building them, to set up a blank text or an empty segment
 * list directly.
 */
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Transcript/TranscriptPresentation.h"

#include <gtest/gtest.h>

using namespace corvanel;
using Presentation = TranscriptPresentation;

namespace {

std::string exportFixture(const std::string& name) {
    return AtomicFile::read(std::string(CORVANEL_FIXTURES) + "/Exports/" + name);
}

Utterance exportLine(AudioSource source, std::optional<SpeakerID> speaker, const std::string& text,
                     double start, double end) {
    // The id is random, so two lines built from the same arguments are still different utterances,
    // and an expectation can rest on text, names and times but not on ids.
    return Utterance{UUID::random(), source, std::move(speaker), text, start, end, true};
}

// Speakers given here need no entry in the speakers map: the expectations then show a numbered
// name, such as Speaker 1 for spk-1.
Utterance exportVoice(const char* speaker, const std::string& text, double start, double end) {
    return exportLine(AudioSource::system, SpeakerID{speaker}, text, start, end);
}

// Lines and speakers come in by value and are moved on, so a table of cases can pass its own data
// and still use it for the comparison afterwards.
Presentation exportPresentationOf(std::vector<Utterance> lines,
                                  std::map<std::string, SpeakerInfo> speakers = {},
                                  Presentation::Options options = {}) {
    return Presentation(TranscriptDocument(std::move(lines), std::move(speakers), UUID::random()), options);
}

// Distinct words, so that cleaning finds no repetition to collapse, of exactly `count` characters.
std::string latinOf(std::size_t count) {
    std::string text;
    // Each word takes six characters with its blank, so the loop overshoots by up to five and the
    // text is cut afterwards.
    for (int i = 0; text.size() < count; ++i)
        text += std::to_string(10000 + i) + " ";
    text.resize(count);
    // The last character is replaced because the cut can fall on a blank, which cleaning could
    // strip and so change the length. For 90 characters the loop writes exactly 15 words, and the
    // final blank becomes the x. This needs a count of at least 1, since an empty string has no
    // last character.
    text.back() = 'x';
    return text;
}

// Counts characters, not bytes: in UTF-8 each of these takes three bytes, so 16 characters make a
// string of 48 bytes. The 35 characters are distinct and start over after the last, so shorter
// texts hold no repetition.
std::string hanOf(std::size_t count) {
    static const char* characters[] = {"我", "们", "下", "周", "讨", "论", "这", "个", "问", "题", "客", "户",
                                       "预", "算", "计", "划", "发", "布", "测", "试", "团", "队", "设", "时",
                                       "间", "安", "排", "可", "以", "需", "要", "会", "议", "记", "录"};
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += characters[i % std::size(characters)];
    return text;
}

Presentation::Options fixtureOptions() {
    Presentation::Options options;
    options.defaultNames.yourName = "Mia";
    // The pause lasts 300 seconds, which pausedFor turns into "Paused for 5 min", and the golden
    // files have to agree with that label.
    options.pauses = {Meeting::Pause{19.0, 300}};
    return options;
}

std::string pausedFor(const Meeting::Pause& pause) {
    // The cast drops the fraction, so a pause of 90 seconds would read as 1 min.
    return "Paused for " + std::to_string(static_cast<int>(pause.duration / 60)) + " min";
}

// Gives one piece more than there are separators, empty ones included, so a text that ends with
// the separator yields an empty last piece. The tests below rely on this to notice stray blank
// lines. The separator must not be empty, or the search would never move forward.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + separator.size())
        pieces.push_back(text.substr(from, at - from));
    pieces.push_back(text.substr(from));
    return pieces;
}

} // namespace

// One call of several speakers with Latin and Chinese lines, a recorded pause, markup characters and a line
// past the first hour, written in all four formats.
TEST(TranscriptExportsTest, GoldenFilesOfEveryFormat) {
    Presentation presentation(TranscriptDocument::decoded(exportFixture("transcript.json")),
                              fixtureOptions());
    const std::string details = "Weekly sync\nAnna Weber, Speaker 2, 李伟";

    EXPECT_EQ(presentation.markdown("Release planning", details, pausedFor, std::nullopt),
              exportFixture("expected.md"));
    // The range picks out part of the same call, so both Markdown files come from one presentation
    // and differ only through this argument.
    EXPECT_EQ(
        presentation.markdown("Release planning", details, pausedFor, Presentation::TimeRange{11.0, 21.5}),
        exportFixture("expected-range.md"));
    EXPECT_EQ(presentation.plainText("Release planning", details, pausedFor), exportFixture("expected.txt"));
    EXPECT_EQ(presentation.subRip(), exportFixture("expected.srt"));
    EXPECT_EQ(presentation.webVTT(), exportFixture("expected.vtt"));
}

TEST(TranscriptExportsTest, EmptyTranscriptForms) {
    Presentation empty = exportPresentationOf({});
    EXPECT_EQ(empty.markdown("Title", std::nullopt, pausedFor, std::nullopt), "# Title\n");
    // An empty details string has to act like absent details; otherwise a blank line would follow
    // the title.
    EXPECT_EQ(empty.markdown("Title", "", pausedFor, std::nullopt), "# Title\n");
    EXPECT_EQ(empty.markdown("Title", "Line one\nLine two", pausedFor, std::nullopt), "# Title\n\nLine one\nLine two\n");
    EXPECT_EQ(empty.plainText("Title", std::nullopt, pausedFor), "Title\n");
    EXPECT_EQ(empty.plainText("Title", "Details", pausedFor), "Title\nDetails\n");
    EXPECT_EQ(empty.subRip(), "");
    // A WebVTT file keeps its header line even without cues, while SubRip has no header and comes
    // out as an empty string.
    EXPECT_EQ(empty.webVTT(), "WEBVTT\n");
    EXPECT_TRUE(empty.captionCues().empty());
    EXPECT_EQ(TranscriptDocument().markdown("Title"), "# Title\n");
    EXPECT_EQ(TranscriptDocument().webVTT(), "WEBVTT\n");
}

TEST(TranscriptExportsTest, PauseLinesAndBlankParagraphs) {
    Presentation::Options options;
    // The pause lies between the end of the first line at 5 and the start of the second at 12, so
    // it is told before the second paragraph although the speaker stays the same.
    options.pauses = {Meeting::Pause{10.0, 120}};
    Presentation presentation = exportPresentationOf(
        {exportVoice("spk-1", "Before.", 0, 5), exportVoice("spk-1", "After.", 12, 14)}, {}, options);
    // Stops the test here if the count differs, because the next step indexes the second
    // paragraph.
    ASSERT_EQ(presentation.paragraphs.size(), 2u);
    // A paragraph left with only blanks writes no line of its own, but its pause is still told.
    presentation.paragraphs[1].segments[0].text = " \n ";
    EXPECT_EQ(presentation.markdown("T", std::nullopt, pausedFor, std::nullopt),
              "# T\n\n**[00:00] Speaker 1:** Before.\n\n*Paused for 2 min*\n");
    // Plain text puts the pause in brackets on the next line and ends without a line break,
    // whereas Markdown sets it in italics between blank lines and does end with one.
    EXPECT_EQ(presentation.plainText("T", std::nullopt, pausedFor), "T\n\n[00:00] Speaker 1: Before.\n[Paused for 2 min]");
    // Without a label no pause is written.
    EXPECT_EQ(presentation.plainText("T", std::nullopt, {}), "T\n\n[00:00] Speaker 1: Before.");
}

TEST(TranscriptExportsTest, MarkdownTimeRangeKeepsParagraphsTouchingItsEnds) {
    Presentation presentation =
        exportPresentationOf({exportVoice("spk-1", "First.", 0, 10), exportVoice("spk-2", "Second.", 20, 30),
                              exportVoice("spk-3", "Third.", 40, 50)});
    // Both ends of the range are inclusive. From 10 to 40 the first paragraph still counts because
    // it ends at 10, and the third because it starts at 40. Moving each end inwards by 0.01 leaves
    // only the second, and 31 to 39 falls between two paragraphs, so just the title remains.
    struct Case {
        double from, to;
        const char* expected;
    } cases[] = {
        {10, 40, "# T\n\n**[00:00] Speaker 1:** First.\n\n**[00:20] Speaker 2:** Second.\n\n**[00:40] Speaker 3:** Third.\n"},
        {10.01, 39.99, "# T\n\n**[00:20] Speaker 2:** Second.\n"},
        {31, 39, "# T\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(presentation.markdown("T", std::nullopt, {}, Presentation::TimeRange{c.from, c.to}), c.expected)
            << c.from << " to " << c.to;

    // A paragraph without segments spans 0 to 0.
    presentation.paragraphs[2].segments.clear();
    // With its segments gone the third paragraph has no text to write, yet it still touches the
    // range from 0 to 0, so its pause appears. The second starts at 20 and is left out.
    presentation.paragraphs[2].pauseBefore = Meeting::Pause{0, 60};
    EXPECT_EQ(presentation.markdown("T", std::nullopt, pausedFor, Presentation::TimeRange{0, 0}),
              "# T\n\n**[00:00] Speaker 1:** First.\n\n*Paused for 1 min*\n");
}

TEST(TranscriptExportsTest, UserIsWrittenByTheBareName) {
    Presentation::Options options;
    options.defaultNames.yourName = "Mia";
    // The stored name is You, but the configured name Mia takes its place. On screen the paragraph
    // reads "Mia (You)"; exports drop the suffix, both for the paragraph and for the speaker list.
    Presentation presentation =
        exportPresentationOf({exportLine(AudioSource::microphone, SpeakerID::you(), "Hello there.", 0, 2)},
                             {{"you", {"You", 0}}}, options);
    EXPECT_EQ(presentation.paragraphs.at(0).name, "Mia (You)");
    EXPECT_EQ(presentation.exportName(presentation.paragraphs.at(0)), "Mia");
    EXPECT_EQ(presentation.exportName(presentation.speakers.at(0)), "Mia");
    EXPECT_EQ(presentation.plainText("T", std::nullopt, {}), "T\n\n[00:00] Mia: Hello there.");
    EXPECT_EQ(presentation.captionCues().at(0).speaker, "Mia");

    // With neither a speaker id nor a configured name, a microphone line falls back to You.
    Presentation unnamed =
        exportPresentationOf({exportLine(AudioSource::microphone, std::nullopt, "Hello there.", 0, 2)});
    EXPECT_EQ(unnamed.captionCues().at(0).speaker, "You");
}

TEST(TranscriptExportsTest, CaptionCueLimits) {
    std::string han16 = hanOf(16);
    // The cases sit in pairs around each limit. Lengths add up the pieces without the joining
    // blank: 40 and 44 make 84 and join, although the written text has 85 characters, while 40 and
    // 45 do not. With a CJK piece, 16 and 16 reach the limit of 32, so one more character starts a
    // new cue. For the duration, "b" ends at 7 and fits, but "c" ends at 8, 8 seconds after the
    // cue began, and is split off despite a gap of only 0.5.
    struct Case {
        const char* name;
        std::vector<Utterance> lines;
        std::vector<Presentation::CaptionCue> cues;
        // Comes last and has a default, so that a case needs to name speakers only when their
        // names matter. Where Anna and ANNA join, the cue carries the first one's spelling.
        std::map<std::string, SpeakerInfo> speakers = {};
    } cases[] = {
        {"1.0 s apart join",
         {exportVoice("spk-1", "one", 0, 1), exportVoice("spk-1", "two", 2, 3)},
         {{"Speaker 1", "one two", 0, 3}}},
        {"1.01 s apart do not",
         {exportVoice("spk-1", "one", 0, 1), exportVoice("spk-1", "two", 2.01, 3)},
         {{"Speaker 1", "one", 0, 1}, {"Speaker 1", "two", 2.01, 3}}},
        {"another speaker starts a cue",
         {exportVoice("spk-1", "one", 0, 1), exportVoice("spk-2", "two", 1, 2)},
         {{"Speaker 1", "one", 0, 1}, {"Speaker 2", "two", 1, 2}}},
        {"names that fold alike are one speaker",
         {exportVoice("spk-1", "one", 0, 1), exportVoice("spk-2", "two", 1, 2)},
         {{"Anna", "one two", 0, 2}},
         {{"spk-1", {"Anna", 1}}, {"spk-2", {"ANNA", 2}}}},
        {"at most 7 s from the first start",
         {exportVoice("spk-1", "a", 0, 3), exportVoice("spk-1", "b", 3.5, 7),
          exportVoice("spk-1", "c", 7.5, 8)},
         {{"Speaker 1", "a b", 0, 7}, {"Speaker 1", "c", 7.5, 8}}},
        {"a single long line stays whole",
         {exportVoice("spk-1", "long", 0, 12)},
         {{"Speaker 1", "long", 0, 12}}},
        {"84 characters join",
         {exportVoice("spk-1", latinOf(40), 0, 1), exportVoice("spk-1", latinOf(44), 1, 2)},
         {{"Speaker 1", latinOf(40) + " " + latinOf(44), 0, 2}}},
        {"85 characters do not",
         {exportVoice("spk-1", latinOf(40), 0, 1), exportVoice("spk-1", latinOf(45), 1, 2)},
         {{"Speaker 1", latinOf(40), 0, 1}, {"Speaker 1", latinOf(45), 1, 2}}},
        {"a CJK piece lowers the limit to 32",
         {exportVoice("spk-1", han16, 0, 1), exportVoice("spk-1", latinOf(16), 1, 2),
          exportVoice("spk-1", "x", 2, 3)},
         {{"Speaker 1", han16 + " " + latinOf(16), 0, 2}, {"Speaker 1", "x", 2, 3}}},
        {"a single line past the limit is one cue",
         {exportVoice("spk-1", latinOf(90), 0, 1), exportVoice("spk-1", "x", 1, 2)},
         {{"Speaker 1", latinOf(90), 0, 1}, {"Speaker 1", "x", 1, 2}}},
        {"wide pieces lose trailing commas",
         {exportVoice("spk-1", "我们下周发布，", 0, 1), exportVoice("spk-1", "测试完成、", 1, 2)},
         {{"Speaker 1", "我们下周发布 测试完成", 0, 2}}},
        {"Latin pieces keep theirs",
         {exportVoice("spk-1", "well,", 0, 1), exportVoice("spk-1", "yes", 1, 2)},
         {{"Speaker 1", "well, yes", 0, 2}}},
        {"an instant line ends 1 ms later",
         {exportVoice("spk-1", "x", 0, 0)},
         {{"Speaker 1", "x", 0, 0.001}}},
        {"whitespace runs become one blank",
         {exportVoice("spk-1", "a \t b\nc", 0, 1)},
         {{"Speaker 1", "a b c", 0, 1}}},
    };
    // A limit only stops a further line from joining; it never cuts a line, which is why the
    // 12-second line and the 90-character line come back whole.
    for (const Case& c : cases)
        EXPECT_EQ(exportPresentationOf(c.lines, c.speakers).captionCues(), c.cues) << c.name;
}

TEST(TranscriptExportsTest, CaptionTimecodes) {
    // Times are rounded to whole milliseconds before they are divided into fields, so 59.9996
    // carries over to 00:01:00.000 instead of showing 60 seconds. 3723.4567 is 1 hour, 2 minutes
    // and 3.457 seconds. Negative and NaN input give zero, and the hours grow to three digits at
    // 360000 seconds.
    struct Case {
        double seconds;
        const char* separator;
        const char* text;
    } cases[] = {
        {3723.4567, ",", "01:02:03,457"}, {0, ".", "00:00:00.000"},      {-5, ",", "00:00:00,000"},
        {0.0005, ",", "00:00:00,001"},     {59.9996, ".", "00:01:00.000"}, {360000, ".", "100:00:00.000"},
        {std::nan(""), ",", "00:00:00,000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Presentation::captionTimecode(c.seconds, c.separator), c.text) << c.seconds;
    // This many milliseconds fits no integer type, so the test asks only for some text and not for
    // a particular value.
    EXPECT_FALSE(Presentation::captionTimecode(1e300, ",").empty());
}

// Names and lines come from people and meeting applications; none of them may end a cue early, start a
// cue of its own or hide markup in a subtitle file.
TEST(TranscriptExportsTest, NamesAndLinesCannotBreakCues) {
    // The first name carries line breaks and a complete timing line, which would read as a second
    // cue if written unchanged. The run "--->" matters too: replacing "-->" by "->" once would
    // leave "-->" behind, so the whole run of dashes has to shrink.
    Presentation presentation =
        exportPresentationOf({exportVoice("spk-1", "first --> second ---> third", 0, 1),
                              exportVoice("spk-2", "<i>loud</i> & clear", 5, 6)},
                             {{"spk-1", {"Eve\n\n2\n00:00:09,000 --> 00:00:10,000\nInjected", 1}},
                              {"spk-2", {"Bob <b>&</b>", 2}}});
    std::string srt = presentation.subRip();
    std::vector<std::string> blocks = split(srt, "\n\n");
    // An extra blank line from the name would raise this count, and the text is printed on failure
    // to show where it came from.
    ASSERT_EQ(blocks.size(), 2u) << srt;
    for (const std::string& block : blocks) {
        std::vector<std::string> lines = split(block, "\n");
        // A block is the number, the timing and one line of text. Only the last is searched for an
        // arrow, since the timing line rightly contains one.
        ASSERT_EQ(lines.size(), 3u) << block;
        EXPECT_EQ(lines[2].find("-->"), std::string::npos) << lines[2];
    }
    EXPECT_EQ(split(blocks[0], "\n")[2], "Eve 2 00:00:09,000 -> 00:00:10,000 Injected: first -> second -> third");
    EXPECT_EQ(split(blocks[1], "\n")[2], "Bob <b>&</b>: <i>loud</i> & clear"); // SubRip escapes nothing else

    std::string vtt = presentation.webVTT();
    blocks = split(vtt, "\n\n");
    // The header forms a block of its own, so there are three blocks for two cues and the cues
    // start at index 1.
    ASSERT_EQ(blocks.size(), 3u) << vtt;
    EXPECT_EQ(blocks[0], "WEBVTT");
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        std::vector<std::string> lines = split(blocks[i], "\n");
        // These cues carry no number, which leaves the timing and the text.
        ASSERT_EQ(lines.size(), 2u) << blocks[i];
        EXPECT_EQ(lines[1].find("-->"), std::string::npos) << lines[1];
        EXPECT_EQ(lines[1].find_first_of("<>"), std::string::npos) << lines[1];
    }
    EXPECT_EQ(split(blocks[2], "\n")[1], "Bob &lt;b&gt;&amp;&lt;/b&gt;: &lt;i&gt;loud&lt;/i&gt; &amp; clear");
}

TEST(TranscriptExportsTest, SelectionText) {
    Presentation presentation = exportPresentationOf({exportVoice("spk-1", "Alpha beta gamma.", 0, 2),
                                                      exportVoice("spk-2", "Hi 😀 there, friend.", 10, 12),
                                                      exportVoice("spk-3", "Delta   epsilon.", 20, 22)});
    ASSERT_EQ(presentation.paragraphs.size(), 3u);
    // Offsets count UTF-16 code units of the cleaned text, and the end is exclusive. In the second
    // paragraph the emoji fills units 3 and 4, so 5 to 11 covers " there" and loses its leading
    // blank, while 4 to 5 starts inside the emoji and still returns all of it. Offsets outside a
    // paragraph are clamped, as with -3 and 999, but a paragraph index out of range or an end
    // before the start gives an empty text. Offset 17 is the end of the first paragraph, which
    // therefore writes no line.
    struct Case {
        std::int64_t from, fromOffset, to, toOffset;
        const char* text;
    } cases[] = {
        {0, 6, 0, 10, "[00:00] Speaker 1: beta"},
        {0, 6, 2, 5, "[00:00] Speaker 1: beta gamma.\n[00:10] Speaker 2: Hi 😀 there, friend.\n[00:20] Speaker 3: Delta"},
        {1, 5, 1, 11, "[00:10] Speaker 2: there"}, // the emoji counts two code units
        {1, 4, 1, 5, "[00:10] Speaker 2: 😀"},
        {0, -3, 0, 5, "[00:00] Speaker 1: Alpha"},
        {2, 0, 2, 999, "[00:20] Speaker 3: Delta epsilon."},
        {2, 10, 2, 5, ""},
        {2, 0, 1, 5, ""},
        {-1, 0, 1, 5, ""},
        {0, 0, 3, 0, ""},
        {0, 17, 1, 2, "[00:10] Speaker 2: Hi"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(presentation.plainText(c.from, c.fromOffset, c.to, c.toOffset), c.text)
            << c.from << ":" << c.fromOffset << " to " << c.to << ":" << c.toOffset;
}
