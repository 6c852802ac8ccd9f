/*
 * Drives live-caption decoding, the vocabulary prompt and the stable prefix against a speech model
 * that writes scripted replies in order. A typical test builds a Scripted, opens a live session so
 * that the speech model is loaded, decodes through the holder, and compares the returned text and
 * tokens with the calls the model recorded. The number and order of the replies therefore say how
 * often a line is expected to be written. Expected token ids come from the same tokenizer the
 * model is given, so the comparisons are exact. The during hook acts inside the model's work to
 * throw or to cancel.
 */
#include "CorvanelKit/Speech/QwenTranscriber.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "CorvanelKit/Tests/Speech/FakeModelLoader.h"
#include "CorvanelKit/Tests/Speech/Qwen3Vocabulary.h"
#include "CorvanelKit/Tests/Speech/ScriptedSpeechModel.h"

#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace corvanel {
namespace {

using namespace std::chrono_literals;
using Ids = std::vector<std::int32_t>;

struct DecodingFlushed {
    DecodingFlushed() { FileLog::flush(); }
};
// Bases are constructed from left to right, so the flush is over before LogLines is built. With
// the bases swapped, lines queued by an earlier test could show up in this one.
struct DecodingLog : DecodingFlushed, test::LogLines {};

// Takes the first list by value and appends to that copy, so a prefix passed here is unchanged
// when a later expectation compares against it.
Ids joined(Ids a, const Ids& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const SpeechTokenizer& tokenizer() { return test::qwen3Tokenizer(); }
Ids encode(const std::string& text) { return tokenizer().encode(text); }

// A holder whose loader hands out one scripted model, with a clock that runs through its delays at once.
struct Scripted {
    // Holding both models is switched on explicitly, so no result depends on the memory of the
    // machine that runs the tests.
    explicit Scripted(std::vector<std::string> replies, bool clockRunsOnItsOwn = true)
        : model(std::make_shared<test::ScriptedSpeechModel>(tokenizer(), std::move(replies))),
          clock(clockRunsOnItsOwn),
          holder(QwenTranscriber::Options{.loader = loader, .clock = &clock, .gate = &gate, .keepsBothModels = true}) {
        // The lambda keeps its own shared pointer and returns the same model at every load. A
        // reload after a failure therefore goes on with the same script and the same count of
        // calls.
        loader->makeSpeechModel = [model = model] { return model; };
    }

    // The seconds are passed on as given and are not worked out from the samples, so a test can
    // choose the speaking rate that the unreadable check sees.
    QwenTranscriber::LiveWriting live(const Ids& context, const Ids& prefix, const std::vector<std::string>& vocabulary,
                                      bool isFinal, double seconds = 3, std::stop_token stop = {}) {
        return holder.decodeLive(samples, context, prefix, vocabulary, isFinal, seconds, stop);
    }

    // Members are initialized in this order whatever the constructor's list says. The loader,
    // clock and gate must come before the holder, whose options take them, and on destruction the
    // holder goes first, while the clock and gate it points to still exist.
    std::shared_ptr<test::FakeModelLoader> loader = std::make_shared<test::FakeModelLoader>();
    std::shared_ptr<test::ScriptedSpeechModel> model;
    ManualContinuousClock clock;
    GPUAccess gate;
    QwenTranscriber holder;
    // Silence is enough, because the words come from the script and not from the audio.
    std::vector<float> samples = std::vector<float>(16000, 0.f);
};

TEST(QwenTranscriberLiveDecoding, ForcesContextAndPrefixAndReturnsTheWholeLine) {
    Scripted s({" at noon "});
    ASSERT_TRUE(s.holder.beginLiveSession({}));
    const Ids context = encode("Earlier line.");
    const Ids prefix = encode("We met");
    const auto writing = s.live(context, prefix, {}, false);
    // The returned tokens are the prefix plus the reply, with its trailing space still in them;
    // the context is forced on the model but is not handed back. Only the text is trimmed.
    EXPECT_EQ(writing.tokens, joined(prefix, encode(" at noon ")));
    EXPECT_EQ(writing.text, "We met at noon");
    EXPECT_FALSE(writing.leftOutVocabulary);
    const auto calls = s.model->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].forcedPrefix, joined(context, prefix));
    // Comparing the whole options value also proves the rest: no vocabulary tokens and no trigram
    // ban on a plain draft.
    EXPECT_EQ(calls[0].options, (SpeechRecognitionModel::DecodingOptions{.keepsWork = true}));
}

// The header is taken out of the text alone. Here first.tokens comes back as the forced prefix, so
// the second text is made from header, " at noon" and " and then" together and must lose the
// header once more.
TEST(QwenTranscriberLiveDecoding, TheLanguageTheModelHeadsItsTurnWithIsNoPartOfTheLine) {
    Scripted s({"language English<asr_text> at noon", " and then"});
    ASSERT_TRUE(s.holder.beginLiveSession({}));
    const auto first = s.live({}, {}, {}, false);
    EXPECT_EQ(first.text, "at noon");
    EXPECT_EQ(first.tokens, encode("language English<asr_text> at noon")) << "the tokens stay as written";
    // A later decode that keeps the header among its stable tokens shows the line without it too.
    EXPECT_EQ(s.live({}, first.tokens, {}, false).text, "at noon and then");
}

TEST(QwenTranscriberLiveDecoding, AVocabularyEchoIsWrittenAgainWithoutTheVocabulary) {
    {
        // The first reply repeats the prompt instead of the speech, which costs a second decode;
        // that one takes the second reply.
        Scripted s({" Vocabulary: Corvanel, Qwen.", " at noon"});
        ASSERT_TRUE(s.holder.beginLiveSession({}));
        const Ids prefix = encode("We met");
        const auto writing = s.live({}, prefix, {"Corvanel", "Qwen"}, false);
        EXPECT_EQ(writing.text, "We met at noon");
        EXPECT_EQ(writing.tokens, joined(prefix, encode(" at noon")));
        EXPECT_TRUE(writing.leftOutVocabulary);
        const auto calls = s.model->calls();
        ASSERT_EQ(calls.size(), 2u);
        // The prompt is "Vocabulary: ", the words joined by ", ", and a full stop. It travels as
        // context tokens, apart from the forced prefix.
        EXPECT_EQ(calls[0].options.contextTokens, encode("Vocabulary: Corvanel, Qwen."));
        EXPECT_TRUE(calls[1].options.contextTokens.empty());
        // The second writing starts from the caller's prefix again; nothing of the echo is carried
        // into it.
        EXPECT_EQ(calls[1].forcedPrefix, prefix);
    }
    {
        // Without words there is no prompt to leave out, whatever the text says.
        Scripted s({"Vocabulary: Corvanel."});
        ASSERT_TRUE(s.holder.beginLiveSession({}));
        const auto writing = s.live({}, {}, {}, true);
        EXPECT_FALSE(writing.leftOutVocabulary);
        ASSERT_EQ(s.model->calls().size(), 1u);
        EXPECT_TRUE(s.model->calls()[0].options.contextTokens.empty());
    }
}

TEST(QwenTranscriberLiveDecoding, AnUnreadableFinalIsWrittenAgainWithTheTrigramBanButADraftIsNot) {
    // Ten words in three seconds is an ordinary rate, so it is the repeated "go on " that makes
    // this text unreadable.
    const std::string loop = "go on go on go on go on go on";
    {
        Scripted s({loop, "go on then"});
        ASSERT_TRUE(s.holder.beginLiveSession({}));
        EXPECT_EQ(s.live({}, {}, {}, false).text, loop);
        // The draft is shown as the model wrote it, and the second reply stays unused.
        EXPECT_EQ(s.model->calls().size(), 1u);
    }
    {
        Scripted s({loop, "go on then"});
        ASSERT_TRUE(s.holder.beginLiveSession({}));
        const auto writing = s.live({}, {}, {}, true);
        EXPECT_EQ(writing.text, "go on then");
        EXPECT_FALSE(writing.leftOutVocabulary);
        const auto calls = s.model->calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1].options.noRepeatNgramSize, 3);
    }
}

TEST(QwenTranscriberLiveDecoding, AnEchoThatThenReadsAsALoopIsDecodedThreeTimes) {
    // One reply for each decode: the echo drops the vocabulary, thirteen words in one second
    // exceed twelve a second and bring the trigram ban, and the third text is taken.
    Scripted s({"Vocabulary: Corvanel.", "la la la la la la la la la la la la la", "we shipped it"});
    ASSERT_TRUE(s.holder.beginLiveSession({}));
    const auto writing = s.live({}, {}, {"Corvanel"}, true, 1);
    EXPECT_EQ(writing.text, "we shipped it");
    // The flag set by the second decode must survive the third.
    EXPECT_TRUE(writing.leftOutVocabulary);
    const auto calls = s.model->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_FALSE(calls[0].options.contextTokens.empty());
    EXPECT_EQ(calls[1].options.noRepeatNgramSize, 0);
    // The ban keeps what the second decode left in the context: nothing.
    EXPECT_TRUE(calls[2].options.contextTokens.empty());
    EXPECT_EQ(calls[2].options.noRepeatNgramSize, 3);
}

TEST(QwenTranscriberLiveDecoding, WithoutALiveSessionNothingIsLoadedAndADroppedModelIsLoadedAgain) {
    Scripted s({"hello"});
    // Live decoding does not load a model on its own account: without a session it ends as
    // cancelled before the loader is asked.
    EXPECT_THROW(s.live({}, {}, {}, false), CancellationError);
    EXPECT_EQ(s.loader->speechLoads(), 0);

    ASSERT_TRUE(s.holder.beginLiveSession({}));
    s.holder.loadModels(false, true, {});
    // A release between stretches leaves the session its model; a failure drops it, and the next stretch loads it.
    s.model->during = [](const SpeechRecognitionModel::StepFunction&, std::size_t call) {
        if (call == 0)
            throw InferenceError(InferenceError::Code::invalidArgument, "matmul: shapes [1, 3] and [4, 2]");
    };
    EXPECT_THROW(s.live({}, {}, {}, false), QwenTranscriber::GPUFailed);
    EXPECT_EQ(s.holder.state().speechLoaded, false);
    EXPECT_EQ(s.live({}, {}, {}, false).text, "hello");
    // One load by beginLiveSession and one by the decode after the failure. The session outlives
    // the dropped model, so it need not be begun again.
    EXPECT_EQ(s.loader->speechLoads(), 2);
}

TEST(QwenTranscriberLiveDecoding, FailuresOfTheModelsWorkDropBothModelsOthersPassAsTheyAre) {
    DecodingLog log;
    Scripted s({"hello"});
    ASSERT_TRUE(s.holder.beginLiveSession({}));
    s.holder.loadModels(true, true, {});
    // Call 0 throws an error that is not an InferenceError, which must reach the caller unchanged
    // and leave both models loaded. Call 1 throws an InferenceError, which becomes GPUFailed and
    // drops both, the aligner included, though it took no part.
    s.model->during = [](const SpeechRecognitionModel::StepFunction&, std::size_t call) {
        if (call == 0)
            throw std::runtime_error("a failure of another kind");
        if (call == 1)
            throw InferenceError(InferenceError::Code::invalidArgument, "Command buffer execution failed: busy");
    };
    EXPECT_THROW(s.live({}, {}, {}, false), std::runtime_error);
    EXPECT_TRUE(s.holder.state().speechLoaded);
    EXPECT_TRUE(s.holder.state().alignerLoaded);

    EXPECT_THROW(s.live({}, {}, {}, false), QwenTranscriber::GPUFailed);
    EXPECT_FALSE(s.holder.state().speechLoaded);
    EXPECT_FALSE(s.holder.state().alignerLoaded);
    // One line for two failures: the error of the other kind is not reported as the GPU's.
    EXPECT_EQ(log.starting("qwen: the GPU"),
              (std::vector<std::string>{"qwen: the GPU failed live captions' work — Command buffer execution failed: "
                                        "busy — the stretch goes without"}));
}

TEST(QwenTranscriberLiveDecoding, ACancelledCallerStopsAtTheNextStep) {
    Scripted s({"hello"});
    ASSERT_TRUE(s.holder.beginLiveSession({}));
    std::stop_source stop;
    s.model->during = [&](const SpeechRecognitionModel::StepFunction& step, std::size_t) {
        stop.request_stop();
        // The request alone interrupts nothing. It is step() that notices it and throws through
        // the model's work, so the line below must not be reached.
        step();
        ADD_FAILURE() << "the step should have stopped the decode";
    };
    EXPECT_THROW(s.live({}, {}, {}, false, 3, stop.get_token()), CancellationError);
    // Cancellation is no failure of the model, so the model stays loaded for the next stretch.
    EXPECT_TRUE(s.holder.state().speechLoaded);
}

TEST(QwenTranscriberLiveDecoding, LinesDecodedTogetherAreEachWrittenAsAlone) {
    // The first writings of both lines go to the model together; the final's second writing follows alone.
    const std::string loop = "go on go on go on go on go on";
    // Replies are used in the order of the calls: the draft, the final's looping first text, then
    // the final's second text.
    Scripted s({" at noon ", loop, "go on then"});
    ASSERT_TRUE(s.holder.beginLiveSession({}));
    const Ids context = encode("Earlier line.");
    const Ids prefix = encode("We met");
    const std::vector<QwenTranscriber::LiveLine> lines{
        {.samples = s.samples, .prefix = prefix, .isFinal = false, .seconds = 3},
        {.samples = s.samples, .context = context, .isFinal = true, .seconds = 3},
    };
    const auto written = s.holder.decodeLiveTogether(lines, {}, {});
    ASSERT_EQ(written.size(), 2u);
    ASSERT_TRUE(written[0] && written[1]);
    EXPECT_EQ(written[0]->text, "We met at noon");
    EXPECT_EQ(written[0]->tokens, joined(prefix, encode(" at noon ")));
    EXPECT_EQ(written[1]->text, "go on then");
    const auto calls = s.model->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].forcedPrefix, prefix);
    EXPECT_EQ(calls[1].forcedPrefix, context);
    // The rewritten final starts from its own context again, without the draft's prefix.
    EXPECT_EQ(calls[2].forcedPrefix, context);
    EXPECT_EQ(calls[2].options.noRepeatNgramSize, 3);
    // An empty batch gives an empty list and no error.
    EXPECT_TRUE(s.holder.decodeLiveTogether({}, {}, {}).empty());
}

TEST(QwenTranscriberLiveDecoding, AnAbandonedLineHasNoWritingAndTheOthersGoOn) {
    Scripted s({" at noon ", " later "});
    ASSERT_TRUE(s.holder.beginLiveSession({}));
    std::stop_source abandon;
    abandon.request_stop();
    // The token is stopped before decoding begins and belongs to this line alone; the stop token
    // of the whole call is a separate argument.
    const std::vector<QwenTranscriber::LiveLine> lines{
        {.samples = s.samples, .isFinal = false, .seconds = 1, .abandoned = abandon.get_token()},
        {.samples = s.samples, .isFinal = true, .seconds = 1},
    };
    const auto written = s.holder.decodeLiveTogether(lines, {}, {});
    ASSERT_EQ(written.size(), 2u);
    // Results keep the positions of their lines, so an abandoned line leaves an empty entry and
    // does not shift the others. The second line still gets the second reply.
    EXPECT_FALSE(written[0]);
    ASSERT_TRUE(written[1]);
    EXPECT_EQ(written[1]->text, "later");
}

TEST(QwenTranscriberVocabularyContext, KeepsTheWordsThatFitAndBuildsEachDistinctListOnce) {
    Scripted s({""});
    const auto model = s.model;
    EXPECT_EQ(s.holder.vocabularyContext({}, *model), QwenTranscriber::VocabularyContext{});

    // Digits are one token each: this word alone is far over the 128 tokens.
    std::string digits;
    // Fifteen rounds of ten digits make 150 tokens.
    for (int i = 0; i < 15; ++i)
        digits += "1234567890";
    // A word that does not fit is skipped and the later ones are still tried; stopping at the
    // first misfit would return no words here.
    const auto context = s.holder.vocabularyContext({digits, "Corvanel", "Qwen"}, *model);
    EXPECT_EQ(context.words, (std::vector<std::string>{"Corvanel", "Qwen"}));
    EXPECT_EQ(context.tokens, encode("Vocabulary: Corvanel, Qwen."));

    // An unchanged count after the second call shows that the answer was remembered and not
    // encoded again.
    const int encodes = model->encodes();
    EXPECT_EQ(s.holder.vocabularyContext({digits, "Corvanel", "Qwen"}, *model), context);
    EXPECT_EQ(model->encodes(), encodes);

    // The same words in another order make another prompt.
    const auto reordered = s.holder.vocabularyContext({"Qwen", "Corvanel"}, *model);
    EXPECT_GT(model->encodes(), encodes);
    EXPECT_EQ(reordered.tokens, encode("Vocabulary: Qwen, Corvanel."));

    // Nothing fits: no tokens, and the list is still remembered.
    const auto none = s.holder.vocabularyContext({digits}, *model);
    // With no word left the result is wholly empty, so the bare "Vocabulary:" wording is not sent
    // either.
    EXPECT_EQ(none, QwenTranscriber::VocabularyContext{});
}

TEST(QwenTranscriberStablePrefix, DropsTheLastTokensAndAnyCutCharacter) {
    Scripted s({""});
    const Ids five = encode("one two three four five");
    ASSERT_EQ(five.size(), 5u);
    // No speech model: nothing is stable.
    EXPECT_EQ(s.holder.stablePrefix(joined(five, five), 5), Ids{});

    ASSERT_TRUE(s.holder.beginLiveSession({}));
    // Five tokens less five leave none, and five less seven must also give none and not wrap
    // around below zero. Ten less five leave the first five.
    EXPECT_EQ(s.holder.stablePrefix(five, 5), Ids{});
    EXPECT_EQ(s.holder.stablePrefix(five, 7), Ids{});
    EXPECT_EQ(s.holder.stablePrefix(joined(five, five), 5), five);

    // A rare character is spelled in several byte tokens: a prefix that ends inside it is cut back to before it.
    const Ids line = encode("ok 𓀀𓀀 then we go");
    std::size_t cut = 0;
    // Finds the shortest prefix whose text holds U+FFFD, the replacement character, written here
    // as its three UTF-8 bytes. The last token of that prefix is the first one to end inside a
    // character.
    for (std::size_t k = 1; k <= line.size() && cut == 0; ++k)
        if (tokenizer().decode(Ids(line.begin(), line.begin() + long(k))).find("\xEF\xBF\xBD") != std::string::npos)
            cut = k;
    ASSERT_GT(cut, 1u) << "the character should take more than one token";
    // Five tokens beyond the cut are kept, so dropping the last five ends exactly inside the
    // character. With a cut of 3, eight tokens shrink to three, and the half-spelled third goes
    // too, leaving two. The min keeps the iterator within the line, and the assertion below then
    // reports a line that is too short.
    const Ids tokens(line.begin(), line.begin() + long(std::min(line.size(), cut + 5)));
    ASSERT_EQ(tokens.size(), cut + 5);
    const Ids stable = s.holder.stablePrefix(tokens, 5);
    EXPECT_EQ(stable, Ids(line.begin(), line.begin() + long(cut - 1)));
}

} // namespace
} // namespace corvanel
