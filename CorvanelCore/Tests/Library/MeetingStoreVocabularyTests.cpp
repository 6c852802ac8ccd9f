/*
 * Exercises the word list a MeetingStore keeps in vocabulary.json, the vocabulary it gathers for
 * one meeting, and the language it reads from recent transcripts. Each test builds its libraries
 * in temporary folders through one shared fixture, acts through the store, and checks the answers
 * together with what is on disk. The store gets a writer that counts its writes, so a test can
 * note the count before a call and show afterwards that the call wrote nothing. Damaged files are
 * planted past that writer, which keeps them out of the count.
 */
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Library/MeetingStore.h"

#include "CorvanelCore/Tests/Library/TestLibraryWriter.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <atomic>
#include <gtest/gtest.h>

using namespace corvanel;

namespace {

// The order of the members matters: the store is built from the folder and the writer, so both
// must be declared above it, and the folder is destroyed after the store that works inside it.
struct VocabularyLibrary {
    test::TemporaryFolder folder;
    std::shared_ptr<test::TestLibraryWriter> writer = std::make_shared<test::TestLibraryWriter>();
    MeetingStore store{folder.path() / "Library", writer};

    std::filesystem::path file() const { return store.rootDirectory() / "vocabulary.json"; }
    std::filesystem::path damaged() const { return store.rootDirectory() / "vocabulary.damaged.json"; }

    // The bytes go through AtomicFile and not through the store's writer, so planting a file
    // leaves the write count alone. The root is made first because a store that has written
    // nothing may have no folder yet.
    void putFile(std::string_view bytes) {
        store.ensureRootDirectory();
        AtomicFile::write(file(), bytes);
    }

    // The defaults give a finished call, the kind of meeting the language tests want read. The
    // created text has to be valid ISO 8601, since the parsed date is dereferenced without a
    // check.
    Meeting meeting(const char* title, const char* created, Meeting::State state = Meeting::State::enhanced,
                    std::optional<Meeting::Capture> capture = Meeting::Capture::call) {
        Meeting made{.id = UUID::random(),
                     .title = title,
                     .createdAt = *Date::fromISO8601(created),
                     .localeIdentifier = "en_US",
                     .state = state,
                     .capture = Meeting::captureText(capture)};
        store.create(made);
        return made;
    }

    // Each line becomes an utterance of four seconds followed by a pause of one: three lines start
    // at 0, 5 and 10 and end at 4, 9 and 14. An empty line still makes an utterance, which gives a
    // transcript that exists but has no text.
    void transcribe(const Meeting& meeting, const std::vector<std::string>& lines) {
        TranscriptDocument document;
        double at = 0;
        for (const std::string& line : lines) {
            document.utterances.push_back(Utterance{.id = UUID::random(), .text = line, .start = at, .end = at + 4});
            at += 5;
        }
        store.save(document, meeting.id);
    }
};

std::vector<std::string> texts(const std::vector<Vocabulary::Word>& words) {
    std::vector<std::string> result;
    for (const Vocabulary::Word& word : words)
        result.push_back(word.text);
    return result;
}

// Well-formed JSON with the expected keys, in which only the id cannot be decoded. It shows that
// one bad word makes the whole file damaged.
const std::string undecodable = R"({"version":1,"words":[{"id":"not a uuid","text":"Acme","added":"2025-03-04T09:05:00Z"}]})";

TEST(MeetingStoreVocabulary, AddingNormalisesAndSkipsWhatIsKnown) {
    VocabularyLibrary library;
    // Outer blanks are cut and an inner run of spaces and tabs becomes one space.
    std::vector<Vocabulary::Word> added = library.store.addVocabularyWords({"  Acme \t  Cloud  "});
    ASSERT_EQ(texts(added), (std::vector<std::string>{"Acme Cloud"}));
    EXPECT_EQ(library.store.readVocabularyWords().size(), 1u);
    EXPECT_EQ(library.store.readVocabularyWords()[0].id, added[0].id);
    std::string bytes = AtomicFile::read(library.file());
    // The exact text is compared, so a change in key order or spacing fails here. The id and the
    // date are made during the call, so they are taken from the word it returned.
    EXPECT_EQ(bytes, R"({"version":1,"words":[{"id":")" + added[0].id.uuidString() +
                         R"(","text":"Acme Cloud","added":")" + added[0].added.iso8601() + R"("}]})");

    int writes = library.writer->writes;
    // Both texts normalise to the stored word when case is ignored, the second only after its
    // double space is folded.
    EXPECT_TRUE(library.store.addVocabularyWords({"acme cloud", " ACME  CLOUD "}).empty());
    EXPECT_EQ(library.writer->writes, writes) << "nothing added, nothing written";
    EXPECT_EQ(AtomicFile::read(library.file()), bytes);

    // In one call: the first of two spellings, 40 characters kept and 41 skipped, blanks skipped, and a
    // text with a comma is one word, not a list.
    added = library.store.addVocabularyWords(
        {"Dana", "DANA", std::string(40, 'x'), std::string(41, 'y'), "   ", "Lee, Park"});
    EXPECT_EQ(texts(added), (std::vector<std::string>{"Dana", std::string(40, 'x'), "Lee, Park"}));
    EXPECT_EQ(texts(library.store.readVocabularyWords()),
              (std::vector<std::string>{"Acme Cloud", "Dana", std::string(40, 'x'), "Lee, Park"}));
    // Three words were kept from six texts, yet the count rises by one: a call writes the list
    // once, not once for each word.
    EXPECT_EQ(library.writer->writes, writes + 1);
}

TEST(MeetingStoreVocabulary, RemovingTakesEverySpellingAndTheLastRemovesTheFile) {
    VocabularyLibrary library;
    library.store.addVocabularyWords({"Acme", "Dana"});
    // Another spelling stored by an older version or another device goes with it.
    std::vector<Vocabulary::Word> words = library.store.readVocabularyWords();
    // The accent makes this a different text from Acme, so the removal below has to fold accents
    // as well as case.
    words.push_back(Vocabulary::Word{UUID::random(), "ACMÉ", Date::now()});
    library.store.replaceVocabularyWords(words);

    int writes = library.writer->writes;
    // A word that is not in the list leaves the file untouched.
    library.store.removeVocabularyWord("Nobody");
    EXPECT_EQ(library.writer->writes, writes);

    // The argument is normalised like an added word, so the outer spaces do not matter, and both
    // Acme and ACMÉ match it.
    library.store.removeVocabularyWord(" acme ");
    EXPECT_EQ(texts(library.store.readVocabularyWords()), (std::vector<std::string>{"Dana"}));
    // With the last word gone the file is deleted; an empty list is not written in its place.
    library.store.removeVocabularyWord("dana");
    EXPECT_FALSE(std::filesystem::exists(library.file()));
    EXPECT_TRUE(library.store.readVocabularyWords().empty());

    // Removing from a library without the file, and writing an empty list, make nothing.
    library.store.removeVocabularyWord("dana");
    library.store.replaceVocabularyWords({});
    EXPECT_FALSE(std::filesystem::exists(library.file()));
}

TEST(MeetingStoreVocabulary, ADamagedFileIsNeverWrittenOverByAnEdit) {
    // Three kinds of damage: a value that does not decode, text that is not JSON, and an object
    // without its words.
    for (const std::string& bytes : {undecodable, std::string("{not json"), std::string(R"({"version":1})")}) {
        VocabularyLibrary library;
        library.putFile(bytes);
        // This reader is lenient and answers with an empty list, while the one below throws. Edits
        // have to start from the throwing one: if damage counted as empty, adding Acme would
        // replace the old bytes with a list of one word.
        EXPECT_TRUE(library.store.vocabularyWords().empty());
        EXPECT_THROW(library.store.readVocabularyWords(), DecodingError);
        EXPECT_THROW(library.store.addVocabularyWords({"Acme"}), DecodingError);
        EXPECT_THROW(library.store.removeVocabularyWord("Acme"), DecodingError);
        EXPECT_THROW(library.store.replaceVocabularyWords({Vocabulary::Word{UUID::random(), "Acme", Date::now()}}),
                     DecodingError);
        // An empty list normally deletes the file, so this call would lose the damaged bytes
        // without writing anything.
        EXPECT_THROW(library.store.replaceVocabularyWords({}), DecodingError);
        // The expected list is empty here, and a damaged file must not pass as equal to it.
        EXPECT_THROW(library.store.replaceVocabularyWords({}, {}), DecodingError);
        EXPECT_EQ(AtomicFile::read(library.file()), bytes);
        // Zero is exact because putFile does not use the counting writer.
        EXPECT_EQ(library.writer->writes, 0);
    }
}

TEST(MeetingStoreVocabulary, RepairKeepsTheDamagedBytesOnlyWhenItMust) {
    VocabularyLibrary library;
    // The date comes from the same text form the file stores, so the word read back later can
    // equal this one in every field.
    std::vector<Vocabulary::Word> fresh{Vocabulary::Word{UUID::random(), "Acme", *Date::fromISO8601("2025-03-04T09:05:00Z")}};

    // The result tells whether a repair took place; a missing file is not damage.
    EXPECT_FALSE(library.store.repairVocabularyWords(fresh));
    EXPECT_FALSE(std::filesystem::exists(library.store.rootDirectory())) << "a missing file makes nothing";

    library.store.addVocabularyWords({"Dana"});
    std::string readable = AtomicFile::read(library.file());
    // A file that decodes keeps its own words. The fresh list is ignored and no copy is set aside.
    EXPECT_FALSE(library.store.repairVocabularyWords(fresh));
    EXPECT_EQ(AtomicFile::read(library.file()), readable);
    EXPECT_FALSE(std::filesystem::exists(library.damaged()));

    library.putFile(undecodable);
    // The old bytes are set aside in vocabulary.damaged.json and the fresh list takes their place.
    EXPECT_TRUE(library.store.repairVocabularyWords(fresh));
    EXPECT_EQ(AtomicFile::read(library.damaged()), undecodable);
    EXPECT_EQ(library.store.readVocabularyWords(), fresh);

    // A second damage replaces the older copy.
    library.putFile("[]");
    // This is valid JSON, but the top level has to be an object, so it counts as damaged too.
    EXPECT_TRUE(library.store.repairVocabularyWords({}));
    EXPECT_EQ(AtomicFile::read(library.damaged()), "[]");
    EXPECT_FALSE(std::filesystem::exists(library.file())) << "an empty repair leaves no file";
}

// The second argument is the list the caller believes is stored. The replacement happens only if
// the file still holds exactly that, and the result says whether it matched.
TEST(MeetingStoreVocabulary, CompareAndSet) {
    VocabularyLibrary library;
    library.store.addVocabularyWords({"Acme"});
    std::vector<Vocabulary::Word> read = library.store.readVocabularyWords();
    std::vector<Vocabulary::Word> changed = read;
    changed.push_back(Vocabulary::Word{UUID::random(), "Dana", *Date::fromISO8601("2025-03-04T09:05:00Z")});

    int writes = library.writer->writes;
    // The expectation holds and the new list is the stored one, so the answer is true although
    // nothing is written.
    EXPECT_TRUE(library.store.replaceVocabularyWords(read, read));
    EXPECT_EQ(library.writer->writes, writes) << "equal lists need no write";

    // Another writer got there first.
    library.store.addVocabularyWords({"Lee"});
    // The file now holds Acme and Lee while the caller still expects Acme alone, so Dana is
    // refused and Lee survives.
    EXPECT_FALSE(library.store.replaceVocabularyWords(changed, read));
    EXPECT_EQ(texts(library.store.readVocabularyWords()), (std::vector<std::string>{"Acme", "Lee"}));

    std::vector<Vocabulary::Word> current = library.store.readVocabularyWords();
    // The same change passes once the expectation is fresh. The list is replaced and not merged:
    // the result is Acme and Dana, and Lee is gone.
    EXPECT_TRUE(library.store.replaceVocabularyWords(changed, current));
    EXPECT_EQ(library.store.readVocabularyWords(), changed);
    // A word differing only in its date is not the expected list.
    std::vector<Vocabulary::Word> redated = changed;
    // Index 1 is Dana; moving its date by one second is enough to break the match.
    redated[1].added = redated[1].added.addingTimeInterval(1);
    EXPECT_FALSE(library.store.replaceVocabularyWords({}, redated));
    EXPECT_TRUE(library.store.replaceVocabularyWords({}, changed));
    EXPECT_FALSE(std::filesystem::exists(library.file()));
    // No file is the empty list.
    EXPECT_TRUE(library.store.replaceVocabularyWords(changed, {}));
    EXPECT_EQ(library.store.readVocabularyWords(), changed);
}

TEST(MeetingStoreVocabulary, TranscriptionVocabularyOfAMeeting) {
    VocabularyLibrary library;
    Meeting bare = library.meeting("Roadmap review", "2025-03-04T09:05:00Z");
    // No transcript, activity, vocabulary.json or voices.json: the meeting's own names still count.
    EXPECT_EQ(library.store.vocabulary(bare, {"Sam"}), (std::vector<std::string>{"Roadmap review", "Sam"}));

    TranscriptDocument document;
    document.speakers = {{"spk-1", SpeakerInfo{.name = "Dana"}}};
    library.store.save(document, bare.id);
    SpeakerActivity activity;
    activity.app = "zoom";
    activity.participants = {{.id = "p1", .name = "Kim"}, {.id = "p2", .name = "Shared screen (Presentation)"}};
    library.store.saveSpeakerActivity(activity, bare);
    library.store.addVocabularyWords({"Acme"});
    // The name differs from the transcript's Dana only in case, so it must not appear a second
    // time, while the alias is a new entry.
    RememberedVoice dana{.id = UUID::random(), .name = "dana", .aliases = {"Dana S."}};
    dana.samples.push_back(RememberedVoice::Sample{.meetingID = bare.id,
                                                   .speaker = SpeakerID{"spk-1"},
                                                   .voiceprint = Voiceprint{.model = "m", .vector = {1}, .speech = 3},
                                                   .added = *Date::fromISO8601("2025-03-04T09:05:00Z")});
    library.store.replaceRememberedVoices({dana});
    // The order is fixed: title, participants, speakers, the remembered alias, the names passed
    // in, then the library's words. Of Dana and dana the first spelling stays, and the shared
    // screen is left out because it is not a person.
    EXPECT_EQ(library.store.vocabulary(bare, {"Sam"}),
              (std::vector<std::string>{"Roadmap review", "Kim", "Dana", "Dana S.", "Sam", "Acme"}));

    // Damaged library-wide files count as empty here.
    library.putFile(undecodable);
    AtomicFile::write(library.store.rootDirectory() / "voices.json", "{");
    // Acme and the alias vanish with the two damaged files, and Sam was not passed this time. The
    // title, Kim and Dana remain because they come from the meeting's own data.
    EXPECT_EQ(library.store.vocabulary(bare, {}), (std::vector<std::string>{"Roadmap review", "Kim", "Dana"}));
}

// --- Language of recent transcripts

const std::vector<std::string> english{
    "Good morning everyone, thanks for joining the weekly planning meeting.",
    "Let us start with the release schedule and then talk about the budget for next quarter.",
    "I think we should move the deadline by two weeks because the testing is not finished yet.",
};
// Also given to an unfinished meeting further down, where an answer of German would show that the
// wrong transcript was read.
const std::vector<std::string> german{
    "Guten Morgen zusammen, danke dass ihr alle zur wöchentlichen Besprechung gekommen seid.",
    "Wir fangen mit dem Zeitplan für die nächste Version an und sprechen danach über das Budget.",
    "Ich glaube, wir sollten den Termin um zwei Wochen verschieben, weil die Tests noch nicht fertig sind.",
};
const std::vector<std::string> chinese{
    "大家早上好，谢谢各位参加这周的计划会议。",
    "我们先讨论一下发布的时间表，然后再谈下个季度的预算。",
    "我觉得我们应该把截止日期推迟两个星期，因为测试还没有完成。",
};

// Keeps only the language part, so a script or region in the identifier does not affect a
// comparison. An absent identifier stays absent and fails an expectation instead of being
// dereferenced.
std::optional<std::string> languageOf(const std::optional<platform::LanguageIdentifier>& identifier) {
    if (!identifier)
        return std::nullopt;
    return identifier->language;
}

TEST(MeetingStoreRecentLanguage, NamesTheLanguageOfEachLibrary) {
    struct Case {
        const char* language;
        const std::vector<std::string>* lines;
    };
    for (const Case& c : {Case{"en", &english}, Case{"de", &german}, Case{"zh", &chinese}}) {
        VocabularyLibrary library;
        library.transcribe(library.meeting("One", "2025-03-03T09:00:00Z"), *c.lines);
        library.transcribe(library.meeting("Two", "2025-03-04T09:00:00Z", Meeting::State::enhanced,
                                           Meeting::Capture::room),
                           *c.lines);
        // The limit of 10 is an upper bound; two meetings are enough for an answer.
        EXPECT_EQ(languageOf(library.store.recentLanguage(10, false)), c.language);
    }
}

TEST(MeetingStoreRecentLanguage, AbsentWithoutFinishedText) {
    {
        VocabularyLibrary library;
        EXPECT_EQ(library.store.recentLanguage(5, false), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(library.store.rootDirectory())) << "the root is not made";
    }
    {
        VocabularyLibrary library;
        // Each meeting in this library fails for a different reason: deleted, not yet enhanced,
        // without a transcript, or with empty lines only. The first two hold English text, so
        // reading either by mistake would give an answer.
        Meeting deleted = library.meeting("Deleted", "2025-03-04T09:00:00Z");
        library.transcribe(deleted, english);
        library.store.setDeleted(deleted.id, Date::now());
        library.transcribe(library.meeting("Unfinished", "2025-03-05T09:00:00Z", Meeting::State::transcribed), english);
        library.meeting("No transcript", "2025-03-06T09:00:00Z");
        library.transcribe(library.meeting("Silent", "2025-03-07T09:00:00Z"), {"", ""});
        EXPECT_EQ(library.store.recentLanguage(5, false), std::nullopt);
        // Limits of zero and below also end in no answer and do not throw.
        EXPECT_EQ(library.store.recentLanguage(0, false), std::nullopt);
        EXPECT_EQ(library.store.recentLanguage(-1, false), std::nullopt);
    }
    {
        VocabularyLibrary library;
        // There is text here, but only digits and punctuation.
        library.transcribe(library.meeting("Numbers", "2025-03-04T09:00:00Z"), {"1, 2, 3 ... 42!"});
        EXPECT_EQ(library.store.recentLanguage(5, false), std::nullopt) << "nothing to recognise";
    }
}

TEST(MeetingStoreRecentLanguage, ReadsOnlyTheNewestFinishedMeetingsAskedFor) {
    VocabularyLibrary library;
    // The only readable text of finished meetings lies in these three oldest ones, so the limit
    // decides whether it is reached.
    for (const char* created : {"2025-03-01T09:00:00Z", "2025-03-02T09:00:00Z", "2025-03-03T09:00:00Z"})
        library.transcribe(library.meeting("Older", created), english);
    for (const char* created : {"2025-03-10T09:00:00Z", "2025-03-11T09:00:00Z", "2025-03-12T09:00:00Z",
                                "2025-03-13T09:00:00Z"})
        library.transcribe(library.meeting("Newer", created), {""});
    // The newest meeting is not finished and is passed over; a damaged transcript takes its place among
    // the newest and is skipped.
    library.transcribe(library.meeting("Unfinished", "2025-03-20T09:00:00Z", Meeting::State::transcribed), german);
    Meeting damaged = library.meeting("Damaged", "2025-03-14T09:00:00Z");
    // Written straight to the transcript's path, since the store would only save a whole document.
    AtomicFile::write(library.store.transcriptURL(damaged.id), "{");

    // The five newest finished meetings are the damaged one of the 14th and the empty ones of the
    // 13th to the 10th, so no text is found. A sixth reaches the English one of the 3rd.
    EXPECT_EQ(library.store.recentLanguage(5, false), std::nullopt);
    EXPECT_EQ(languageOf(library.store.recentLanguage(6, false)), "en");
}

TEST(MeetingStoreRecentLanguage, RoomsOnlyWhenAsked) {
    VocabularyLibrary library;
    library.transcribe(library.meeting("Call", "2025-03-04T09:00:00Z"), english);
    library.transcribe(library.meeting("Call", "2025-03-05T09:00:00Z"), english);
    library.transcribe(library.meeting("Room", "2025-03-01T09:00:00Z", Meeting::State::enhanced, Meeting::Capture::room),
                       chinese);
    // The room is the oldest of the three, so a limit of 1 finds it only if the calls are filtered
    // out before counting. Filtering afterwards would leave nothing.
    EXPECT_EQ(languageOf(library.store.recentLanguage(1, true)), "zh");
    EXPECT_EQ(languageOf(library.store.recentLanguage(1, false)), "en");
}

} // namespace
