#include "Corvanel/Tests/Session/ControllerHarness.h"

namespace corvanel {
namespace {

// What an action raised and asked for, counted from before it ran.
struct Counts {
    std::int64_t library = 0, voices = 0, vocabulary = 0, renamed = 0;
    int syncs = 0;
    bool operator==(const Counts&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Counts& c) {
    return out << "library " << c.library << ", voices " << c.voices << ", vocabulary " << c.vocabulary << ", renamed "
               << c.renamed << ", syncs " << c.syncs;
}

class SpeakerActionsTest : public test::ControllerHarness {
protected:
    SpeakerActionsTest() {
        meeting = makeMeeting(700'000'000, Meeting::State::enhanced);
        store.save(transcriptWithAnn(), meeting.id);
        run([&] { return controller->reloadLibrary(); });
    }
    Counts now() const {
        return {controller->libraryRevision(), controller->rememberedVoicesRevision(), controller->vocabularyRevision(),
                controller->renamedTranscripts().revision, fakes.sync->requests};
    }
    // Runs the action and answers what it raised, and the error it showed.
    template <class Make> std::pair<Counts, std::optional<std::string>> counted(Make&& make) {
        controller->showError(std::nullopt, std::nullopt);
        Counts before = now();
        run(std::forward<Make>(make));
        Counts after = now();
        return {{after.library - before.library, after.voices - before.voices, after.vocabulary - before.vocabulary,
                 after.renamed - before.renamed, after.syncs - before.syncs},
                controller->errorMessage()};
    }
    Meeting meeting;
};

TEST_F(SpeakerActionsTest, CountersSyncRequestsAndMessagesPerActionAndOutcome) {
    const UUID id = meeting.id;
    struct Row {
        const char* name;
        std::string failingFile; // written by the store as a full disk would refuse it
        std::function<Task<void>()> action;
        Counts raised;
        std::optional<std::string> message;
    };
    const std::string full = "there isn’t enough space";
    SessionController& c = *controller;
    std::vector<Row> rows{
        {"rename a speaker", "", [&] { return c.renameSpeaker("spk-1", "  Bea ", id); }, {1, 1, 0, 0, 1}, std::nullopt},
        {"rename a speaker to blanks", "", [&] { return c.renameSpeaker("spk-1", " \n", id); }, {}, std::nullopt},
        {"rename a speaker no longer there", "", [&] { return c.renameSpeaker("spk-9", "Cy", id); }, {},
         "That speaker is no longer present in the latest transcript."},
        {"rename a speaker, store fails", "transcript.json", [&] { return c.renameSpeaker("spk-1", "Dee", id); },
         {0, 0, 0, 0, 1}, "Renaming the speaker failed: "},
        {"correct a paragraph of no lines", "", [&] { return c.correctParagraph({}, LineOwner::named("Eve"), meeting); },
         {}, "This paragraph is no longer in the latest transcript."},
        {"rename you", "", [&] { return c.renameYou("Sam"); }, {0, 1, 0, 0, 1}, std::nullopt},
        {"rename you, store fails", "voices.json", [&] { return c.renameYou("Sammy"); }, {0, 1, 0, 0, 1},
         "Renaming the speaker failed: "},
        {"forget all voices, store fails", "voices.json", [&] { return c.forgetAllVoices(); }, {0, 1, 0, 0, 0},
         "Corvanel could not forget the remembered voices. "},
        {"forget a voice", "", [&] { return c.forgetVoice(UUID::random()); }, {0, 1, 0, 0, 0}, std::nullopt},
        {"add words", "", [&] { return c.addVocabularyWords({"Corvanel", "Kubernetes"}); }, {0, 0, 1, 0, 1}, std::nullopt},
        {"add words, store fails", "vocabulary.json", [&] { return c.addVocabularyWords({"Zig"}); }, {0, 0, 1, 0, 1},
         "Corvanel couldn’t save the vocabulary. "},
        {"remove a word", "", [&] { return c.removeVocabularyWord("Kubernetes"); }, {0, 0, 1, 0, 1}, std::nullopt},
    };
    for (const Row& row : rows) {
        writer->failing = row.failingFile;
        auto [raised, message] = counted(row.action);
        writer->failing.clear();
        EXPECT_EQ(raised, row.raised) << row.name;
        if (row.message && row.message->back() == ' ') {
            ASSERT_TRUE(message) << row.name;
            EXPECT_EQ(message->rfind(*row.message, 0), 0u) << row.name << ": " << *message;
            EXPECT_NE(message->find(full), std::string::npos) << row.name << ": " << *message;
        } else {
            EXPECT_EQ(message, row.message) << row.name;
        }
    }
    EXPECT_EQ(store.transcript(id)->speakers.at("spk-1").name, "Bea");
    EXPECT_EQ(store.chosenName(), "Sam");
    ASSERT_EQ(store.vocabularyWords().size(), 1u);
    EXPECT_EQ(store.vocabularyWords()[0].text, "Corvanel");
}

TEST_F(SpeakerActionsTest, RenameYouWithYouInAnyFormSetsTheNameBack) {
    run([&] { return controller->renameYou("Sam"); });
    ASSERT_TRUE(drainUntil([&] { return controller->yourName() == std::optional<std::string>("Sam"); }));
    for (const char* you : {"you", " YOU ", "Yóu"}) {
        run([&] { return controller->renameYou("Sam"); });
        run([&] { return controller->renameYou(you); });
        EXPECT_EQ(store.chosenName(), std::nullopt) << you;
    }
    ASSERT_TRUE(drainUntil([&] { return !controller->yourName(); }));
}

TEST_F(SpeakerActionsTest, RenamingARememberedPersonInNoTranscriptStillReadsTheLibrary) {
    RememberedVoice nobody;
    nobody.id = UUID::random();
    nobody.name = "Nobody";
    auto [raised, message] = counted([&] { return controller->renameRememberedVoice(nobody, "Someone"); });
    // The renamed set, then the library through its read, then the voices.
    EXPECT_EQ(raised, (Counts{1, 1, 0, 1, 1}));
    EXPECT_FALSE(message);
    EXPECT_TRUE(controller->renamedTranscripts().meetingIDs.empty());
}

} // namespace
} // namespace corvanel
