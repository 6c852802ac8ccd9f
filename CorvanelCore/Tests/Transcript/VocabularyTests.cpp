/*
 * Checks Vocabulary with literal inputs and hand-worked results, from splitting typed text to the
 * final word list of a meeting. Most tests run a table of named cases, and the name is printed on
 * failure to tell which row broke. The later tests follow the data in two stages: sources() sorts
 * the raw names of a meeting into groups, and words() cleans, merges and orders such groups. The
 * tests share only the small builders, so they can run in any order.
 */
#include "CorvanelCore/Transcript/Vocabulary.h"

#include <gtest/gtest.h>

using namespace corvanel;

namespace {

using Texts = std::vector<std::string>;

// The date is dereferenced unchecked, so `added` must be valid ISO 8601. Each call draws a new
// random id, which is why the tests keep a word in a variable when they expect it back.
Vocabulary::Word word(std::string text, const char* added) {
    return Vocabulary::Word{UUID::random(), std::move(text), *Date::fromISO8601(added)};
}

// `count` counts pieces, not bytes: 40 pieces of a two-byte letter make 80 bytes. Zero gives an
// empty text.
std::string repeatedText(const char* piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

TEST(Vocabulary, EntriesSplitAtListSeparatorsAndCollapseWhiteSpace) {
    struct Case {
        const char* name;
        std::string typed;
        Texts expected;
    };
    // The limit of 40 applies to characters as a reader sees them. The family emoji is five code
    // points and 18 bytes, so 40 of them take 720 bytes and must still pass; counting bytes or
    // code points would drop them. An entry over the limit disappears whole instead of being cut.
    // Repeats survive here because merging by key happens later.
    const Case cases[] = {
        {"every separator, CJK ones too", "Acme Cloud, Dana Smith\uFF1B\u957F\u57CE\n  ",
         {"Acme Cloud", "Dana Smith", "\u957F\u57CE"}},
        {"empty pieces dropped", "a,,b", {"a", "b"}},
        {"blank text", "  ", {}},
        {"line breaks and semicolons", "one\r\ntwo;three\u3001four\uFF0Cfive", {"one", "two", "three", "four", "five"}},
        {"inner white space of any kind", "\tAcme \u3000  Cloud\u00A0Pro ", {"Acme Cloud Pro"}},
        {"duplicates stay", "Acme, acme", {"Acme", "acme"}},
        {"40 characters kept, 41 dropped", repeatedText("x", 40) + "," + repeatedText("y", 41),
         {repeatedText("x", 40)}},
        {"characters, not bytes", repeatedText("\u00E9", 40), {repeatedText("\u00E9", 40)}},
        {"a family emoji is one character", repeatedText("\U0001F468\u200D\U0001F469\u200D\U0001F467", 40),
         {repeatedText("\U0001F468\u200D\U0001F469\u200D\U0001F467", 40)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Vocabulary::entries(c.typed), c.expected) << c.name;
}

TEST(Vocabulary, ShownKeepsTheNewestWordOfEachKey) {
    Vocabulary::Word monday = word("Acme", "2025-03-03T10:00:00Z");
    // Differs from Monday's word in case and by a trailing blank, yet has the same key. Being a
    // day newer it takes the place of the older word and leads the result, which runs from newest
    // to oldest.
    Vocabulary::Word tuesday = word("ACME ", "2025-03-04T10:00:00Z");
    Vocabulary::Word other = word("Dana", "2025-03-01T10:00:00Z");
    Vocabulary::Word sameDate = word("Zeta", "2025-03-01T10:00:00Z");
    EXPECT_EQ(Vocabulary::shown({monday, other, tuesday, sameDate}),
              (std::vector<Vocabulary::Word>{tuesday, other, sameDate}));
    // Width and diacritics fold too.
    Vocabulary::Word wide = word("\uFF21\uFF43\uFF4D\u00E9", "2025-03-05T10:00:00Z");
    // All three fold to the key "acme", dated 3, 5 and 2 March, so only the one of 5 March is
    // left. It comes back as it was typed, not as its folded key.
    EXPECT_EQ(Vocabulary::shown({monday, wide, word("acme", "2025-03-02T10:00:00Z")}),
              (std::vector<Vocabulary::Word>{wide}));
}

TEST(Vocabulary, PromptAndBudget) {
    EXPECT_EQ(Vocabulary::context({"Acme", "Dana Smith"}), "Vocabulary: Acme, Dana Smith.");

    // Stands in for the real measure of length with one unit per byte, so that the budgets below
    // can be added up by hand. The words are plain ASCII, so bytes and characters agree.
    auto characters = [](const std::string& text) { return static_cast<std::int64_t>(text.size()); };
    struct Case {
        const char* name;
        Texts words;
        std::int64_t budget;
        Texts expected;
    };
    // The budget covers the whole prompt, not just the words. "Vocabulary: " is 12, "Alpha" 5 and
    // the full stop 1, which makes 18: a budget of 18 fits and 17 does not. In the first case the
    // long word would bring the total to 40, over 30, so it is skipped, and "Beta" is still tried
    // and gives 24.
    const Case cases[] = {
        {"a later, shorter word still fits", {"Alpha", "Supercalifragilistic", "Beta"}, 30, {"Alpha", "Beta"}},
        {"exactly the budget fits", {"Alpha"}, 18, {"Alpha"}},
        {"one over does not", {"Alpha"}, 17, {}},
        {"empty input", {}, 128, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Vocabulary::fitting(c.words, c.budget, characters), c.expected) << c.name;
}

TEST(Vocabulary, EchoesOfThePrompt) {
    // The order of this list matters: the cases about a row of words are written against it.
    const Texts greek{"Alpha", "Beta", "Gamma"};
    struct Case {
        const char* name;
        std::string text;
        Texts words;
        bool expected;
    };
    // A text made of nothing but listed words and punctuation needs two hits to count, and the
    // same word may supply both; a lone "Alpha" may be real speech. The longest match has to win
    // at each place: taking "Dana" first would leave "Smith" behind as foreign text. In the same
    // way "Alphabet" leaves "bet", so it is no echo.
    const Case cases[] = {
        {"names the prompt", "vocabulary: Alpha", {"Alpha"}, true},
        {"names the prompt, no words", "vocabulary: Alpha", {}, false},
        {"three listed words in order", "Alpha, Beta / Gamma", greek, true},
        {"CJK separators between them", "Alpha\u3001Beta\uFF1BGamma", greek, true},
        {"only words and punctuation remain", "Beta. Alpha!", greek, true},
        {"other words remain", "Alpha and Beta", greek, false},
        {"one listed word only", "Alpha", greek, false},
        {"one listed word twice", "Alpha Alpha", greek, true},
        {"folded for case, diacritics and width", "\uFF41\uFF4C\uFF50\uFF48\uFF41, B\u00C9TA", greek, true},
        {"a word inside a longer word leaves letters", "Alphabet Beta", greek, false},
        {"order falling back breaks the row", "Gamma, Beta, Alpha and more", greek, false},
        {"a gap with text breaks the row", "Alpha, Beta and Gamma", greek, false},
        {"real speech", "We shipped the Alpha release yesterday.", greek, false},
        {"the longer of two matches at one place wins", "Dana Smith, Acme", {"Dana", "Dana Smith", "Acme"}, true},
        {"empty words are skipped", "Alpha Beta", {"", "Alpha", "Beta"}, true},
        {"no text", "", greek, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Vocabulary::echoes(c.text, c.words), c.expected) << c.name;
}

TEST(Vocabulary, CleanPersonName) {
    struct Case {
        const char* name;
        const char* entry;
        std::optional<std::string> expected;
    };
    // No value means that the entry names no other person. At most one closing note is cut, in
    // ASCII or full-width brackets, and only if a name remains: "Dana (A) (B)" becomes "Dana (A)".
    // The presentation tile shows that the note is also looked at, since merely cutting it would
    // leave a plausible name.
    const Case cases[] = {
        {"trailing note", "Dana Smith (Acme)", "Dana Smith"},
        {"full-width note and blanks", "  Dana Smith \u3000\uFF08\u8BBF\u5BA2\uFF09 ", "Dana Smith"},
        {"nothing but a note", "\uFF08\u8BBF\u5BA2\uFF09", "\uFF08\u8BBF\u5BA2\uFF09"},
        {"note not at the end", "Dana (Acme) Smith", "Dana (Acme) Smith"},
        {"only the last note", "Dana (A) (B)", "Dana (A)"},
        {"the user", "you", std::nullopt},
        {"the user, wide", "\uFF39\uFF4F\uFF55", std::nullopt},
        {"a note-taker", "Otter.ai", std::nullopt},
        {"a presentation tile", "Dana Smith (Presentation)", std::nullopt},
        {"a sentence", "I will be a few minutes late to the call today...", std::nullopt},
        {"blank", "  ", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Vocabulary::cleanPersonName(c.entry), c.expected) << c.name;
}

struct SourcesFixture {
    Meeting meeting{.id = UUID::random(),
                    .title = "Roadmap review",
                    .createdAt = *Date::fromISO8601("2025-03-04T09:05:00Z"),
                    .localeIdentifier = "en_US"};

    SourcesFixture() {
        meeting.event = Meeting::Event{.title = "Q2 roadmap", .invited = {"Lee Park", "Dana Smith (Acme)"}};
        meeting.origin = Meeting::Origin{.app = "zoom", .name = "Zoom", .bundleID = "us.zoom.xos"};
        // The first later origin has no name and must add nothing to the meeting names; its `app`
        // value is not used instead.
        meeting.laterOrigins = std::vector<Meeting::Origin>{{.app = "slack", .name = std::nullopt},
                                                            {.app = "teams", .name = "Microsoft Teams"}};
    }
};

TEST(Vocabulary, SourcesOfAMeeting) {
    SourcesFixture fixture;
    SpeakerActivity activity;
    activity.app = "zoom";
    // The order is deliberate: the second participant is the only one who speaks and must move
    // ahead of the silent first one, while the one marked `isSelf` must not appear.
    activity.participants = {{.id = "p1", .name = "Quiet"}, {.id = "p2", .name = "Kim"}, {.id = "p3", .name = "Me", .isSelf = true}};
    activity.speaking = {{.participant = "p2", .start = 0, .end = 10}};

    TranscriptDocument transcript;
    // Generated names must be left out: "Speaker 2", and the one that repeats the tail of its own
    // key. "Robin" has the same kind of key but a real name, so it stays. The kept names follow
    // those of the activity as Alex, Dana, Robin, not in the order written here.
    transcript.speakers = {
        {"you", SpeakerInfo{.name = "You"}},
        {"spk-2", SpeakerInfo{.name = "Speaker 2"}},
        {"spk-1", SpeakerInfo{.name = "Dana"}},
        {"spk-line-5E1F5E1F-0000-4000-8000-0000000000AA", SpeakerInfo{.name = "Speaker 0000000000AA"}},
        {"spk-line-5E1F5E1F-0000-4000-8000-0000000000BB", SpeakerInfo{.name = "Robin"}},
        {"live-7", SpeakerInfo{.name = "Alex"}},
        {"Typed Person", SpeakerInfo{.name = "Typed Person Renamed"}},
    };

    // Given oldest first, so that the expected "newer", "older" proves a sort by date.
    std::vector<Vocabulary::Word> words{word("older", "2025-01-01T00:00:00Z"), word("newer", "2025-02-01T00:00:00Z")};
    Vocabulary::Sources sources =
        Vocabulary::sources(fixture.meeting, transcript, activity, {"Sam", "Samantha"}, words);

    EXPECT_EQ(sources.meetingNames, (Texts{"Q2 roadmap", "Zoom", "Microsoft Teams", "Roadmap review"}));
    EXPECT_EQ(sources.people, (Texts{"Kim", "Quiet", "Alex", "Dana", "Robin"}));
    // The bracketed note is still there: invited names pass through sources() as they are and are
    // cleaned in words().
    EXPECT_EQ(sources.invited, (Texts{"Lee Park", "Dana Smith (Acme)"}));
    EXPECT_EQ(sources.yours, (Texts{"Sam", "Samantha"}));
    EXPECT_EQ(sources.added, (Texts{"newer", "older"}));

    // A title that is still the automatic one names nothing the recogniser needs; a renamed one does.
    fixture.meeting.automaticTitle = fixture.meeting.title;
    EXPECT_EQ(Vocabulary::sources(fixture.meeting, std::nullopt, std::nullopt, {}, {}).meetingNames,
              (Texts{"Q2 roadmap", "Zoom", "Microsoft Teams"}));
    fixture.meeting.automaticTitle = "Zoom meeting";
    EXPECT_EQ(Vocabulary::sources(fixture.meeting, std::nullopt, std::nullopt, {}, {}).meetingNames.back(),
              "Roadmap review");

    // Neither event nor origin, and no transcript or activity: the title alone remains and every
    // other group is empty.
    Meeting bare{.id = UUID::random(), .title = "Untitled", .localeIdentifier = "en_US"};
    EXPECT_EQ(Vocabulary::sources(bare, std::nullopt, std::nullopt, {}, {}),
              (Vocabulary::Sources{.meetingNames = {"Untitled"}}));
}

// The default id is drawn anew at each call, so voices differ unless a test passes `yourID()` to
// make one the user's own.
RememberedVoice rememberedVoice(const char* name, Texts aliases, UUID id = UUID::random()) {
    return RememberedVoice{.id = id, .name = name, .aliases = std::move(aliases)};
}

TEST(Vocabulary, WordsInOrderEachKeyOnce) {
    // The names probe the limits: 81 letters are dropped and 80 kept, the double blank collapses,
    // and the second "weekly sync" and "acme cloud" repeat a key already taken.
    Vocabulary::Sources sources{
        .meetingNames = {std::string(81, 'm'), std::string(80, 'n'), "Weekly  sync"},
        .people = {"dana", "Otter.ai", "Lee (Guest)", "weekly sync"},
        .invited = {"Robin", "Dana Smith (Acme)"},
        .yours = {"Sam"},
        .added = {"Acme Cloud", "acme cloud", "Sam"},
    };
    std::vector<RememberedVoice> voices{
        rememberedVoice("Dana", {"Dana S."}),
        rememberedVoice("Robert", {"robin", "Rob"}),
        rememberedVoice("Unrelated", {"Nobody"}),
        rememberedVoice("Sammy", {"Sam W."}, RememberedVoice::yourID()),
        // The user's own voice is never matched as somebody else.
        rememberedVoice("Lee", {}, RememberedVoice::yourID()),
    };
    // A name that matches a voice by name or alias pulls in the rest of that voice right behind
    // it: "Robin" matches the alias "robin" and brings "Robert" and "Rob". The first spelling of a
    // key wins, so "dana" stays in lower case. Invited people come last, after the added words.
    EXPECT_EQ(Vocabulary::words(sources, voices),
              (Texts{std::string(80, 'n'), "Weekly sync", "dana", "Dana S.", "Lee", "Sammy", "Sam W.", "Sam",
                     "Acme Cloud", "Robin", "Robert", "Rob", "Dana Smith"}));

    // The user's voice still called "You" adds only its aliases.
    std::vector<RememberedVoice> unnamed{rememberedVoice(" you ", {"Sam"}, RememberedVoice::yourID())};
    EXPECT_EQ(Vocabulary::words(Vocabulary::Sources{}, unnamed), (Texts{"Sam"}));
}

TEST(Vocabulary, WordJsonNeedsEveryKey) {
    Vocabulary::Word stored{*UUID::parse("5E1F5E1F-0000-4000-8000-0000000000AA"), "Acme",
                            *Date::fromISO8601("2025-03-04T09:05:00Z")};
    // Compares the exact text, so the order of the keys is fixed as well as their values.
    EXPECT_EQ(JsonWriter::compact(stored.json()),
              R"({"id":"5E1F5E1F-0000-4000-8000-0000000000AA","text":"Acme","added":"2025-03-04T09:05:00Z"})");
    EXPECT_EQ(Vocabulary::Word::fromJson(JsonObject::parse(JsonWriter::compact(stored.json()))), stored);
    for (const char* key : {"id", "text", "added"}) {
        // Starts from a complete value on each pass, so exactly one key is absent and the error
        // can only come from that key.
        JsonValue value = stored.json();
        value.erase(key);
        EXPECT_THROW(Vocabulary::Word::fromJson(value), DecodingError) << key;
    }
}

} // namespace
