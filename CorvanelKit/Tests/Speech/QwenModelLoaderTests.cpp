#include "CorvanelKit/Speech/QwenModelLoader.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/TrimmedText.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Speech/ModelDownloadError.h"
#include "CorvanelKit/Speech/QwenSpeechModel.h"
#include "CorvanelKit/Tests/Inference/NumpyFixtures.h"
#include "Platform/Tests/Http/LoopbackHttpServer.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>

namespace corvanel {
namespace {

// A models folder as a finished download leaves it: the speech repository holds a tiny generated model of the
// real layout; the aligner's folder holds the tiny generated aligner, or only needs to be there.
SpeechModelFiles modelsFolder(const std::filesystem::path& folder, bool realAligner,
                              const std::filesystem::path& speech = test::numpyOutput("qwen_tiny_model", "Speech") / "mlx8") {
    const SpeechModelFiles files(folder, {.hub = "http://127.0.0.1:9",
                                          .owner = "tester",
                                          .voiceActivity = {"tester", "vad"},
                                          .speakerSegmentation = {"tester", "segmentation"}});
    const auto speechFolder = files.modelFolder(files.speechRepository());
    std::filesystem::create_directories(speechFolder.parent_path());
    std::filesystem::copy(speech, speechFolder, std::filesystem::copy_options::recursive);
    const auto alignerFolder = files.modelFolder(files.alignerRepository());
    if (realAligner) {
        std::filesystem::copy(test::numpyOutput("qwen_tiny_aligner", "Speech") / "community", alignerFolder,
                              std::filesystem::copy_options::recursive);
    } else {
        std::filesystem::create_directories(alignerFolder);
        AtomicFile::write(alignerFolder / "model.safetensors", "");
    }
    for (const auto& name : SpeechModelFiles::alignerFiles())
        if (!std::filesystem::exists(alignerFolder / name))
            AtomicFile::write(alignerFolder / name, "{}");
    std::filesystem::create_directories(files.toolkitFolder(SpeechModelFiles::ToolkitModel::voiceActivity));
    AtomicFile::write(files.toolkitModelPath(SpeechModelFiles::ToolkitModel::voiceActivity), "");
    return files;
}

TEST(QwenModelLoader, TheHolderReadsTheSpeechModelFromTheModelsFolderAndDecodesLiveWithIt) {
    test::TemporaryFolder folder;
    const SpeechModelFiles files = modelsFolder(folder.path(), false);
    const auto speechFolder = files.modelFolder(files.speechRepository());

    const auto pool = std::make_shared<ThreadPool>(2);
    ManualContinuousClock clock;
    GPUAccess gate;
    QwenTranscriber holder({.loader = std::make_shared<QwenModelLoader>(SpeechModelDownload(files), pool),
                            .clock = &clock,
                            .gate = &gate,
                            .keepsBothModels = true});
    ASSERT_TRUE(holder.beginLiveSession({}));

    std::vector<float> samples(16000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * std::sin(0.05f * float(i)) + 0.1f * std::sin(0.31f * float(i));
    const auto writing = holder.decodeLive(samples, {}, {}, {}, false, 1, {});

    const auto direct = QwenSpeechModel::load(speechFolder, pool);
    const auto tokens = direct.decode(samples, {}, {}, {});
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(writing.tokens, tokens);
    EXPECT_EQ(writing.text, trimmedText(direct.text(tokens)));
    EXPECT_EQ(gate.running(), 0);
}

// 70 s of a made-up voice with two pauses, through both tiny models: three passages decoded, aligned and placed.
// The speech model writes one known line whatever it hears (random weights write only the tokenizer's markers,
// which no transcript holds), so what is checked is that every stage runs and its result is well formed.
TEST(QwenModelLoader, TheHolderTranscribesATrackEndToEndWithBothTinyModels) {
    test::TemporaryFolder folder;
    const auto pool = std::make_shared<ThreadPool>(2);
    ManualContinuousClock clock;
    GPUAccess gate;
    QwenTranscriber holder({.loader = std::make_shared<QwenModelLoader>(
                                SpeechModelDownload(modelsFolder(
                                    folder.path(), true, test::numpyOutput("qwen_tiny_writer", "Speech") / "community")),
                                pool),
                            .clock = &clock,
                            .gate = &gate,
                            .keepsBothModels = false});
    std::vector<float> samples(70 * 16000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / 16000;
        const bool pause = (t > 24 && t < 25) || (t > 49 && t < 50.5);
        const double syllables = 0.5 + 0.5 * std::sin(2 * M_PI * 4 * t);
        samples[i] = pause ? 0.f
                           : float(syllables * (0.2 * std::sin(2 * M_PI * 180 * t) + 0.1 * std::sin(2 * M_PI * 900 * t)));
    }
    std::vector<TranscriptionProgress> progress;
    const auto result = holder.transcribe(samples, AudioSource::microphone, {"Corvanel"},
                                          [&](const TranscriptionProgress& p) { progress.push_back(p); }, {});
    ASSERT_FALSE(progress.empty());
    for (std::size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i].fraction, progress[i - 1].fraction);
    EXPECT_LE(progress.back().fraction, 0.99);
    for (std::size_t i = 0; i < result.utterances.size(); ++i) {
        const Utterance& line = result.utterances[i];
        EXPECT_FALSE(line.text.empty());
        EXPECT_EQ(line.speaker, SpeakerID::you());
        EXPECT_TRUE(std::isfinite(line.start) && std::isfinite(line.end));
        EXPECT_LE(line.start, line.end);
        if (i > 0) {
            EXPECT_LE(result.utterances[i - 1].start, line.start);
        }
    }
    EXPECT_FALSE(result.words.empty()) << "the aligner timed the words";
    for (const auto& [id, words] : result.words)
        EXPECT_TRUE(std::any_of(result.utterances.begin(), result.utterances.end(),
                                [&](const Utterance& line) { return line.id == id; }));
    const auto state = holder.state();
    EXPECT_EQ(state.transcribing, 0);
    EXPECT_TRUE(state.speechLoaded || state.alignerLoaded);
    EXPECT_EQ(gate.running(), 0);
}

// Passages of different lengths decoded as one batch read as each decoded alone, with and without a
// vocabulary prompt: the batch keeps every passage's own tokens, its loops decoded again included.
TEST(QwenModelLoader, PassagesDecodedTogetherReadAsEachDecodedAlone) {
    test::TemporaryFolder folder;
    ManualContinuousClock clock;
    GPUAccess gate;
    QwenTranscriber holder({.loader = std::make_shared<QwenModelLoader>(
                                SpeechModelDownload(modelsFolder(folder.path(), false)), std::make_shared<ThreadPool>(2)),
                            .clock = &clock,
                            .gate = &gate,
                            .keepsBothModels = true});
    std::vector<std::vector<float>> voices;
    for (const double seconds : {1.5, 3.0, 2.2}) {
        std::vector<float>& samples = voices.emplace_back(std::size_t(seconds * 16000));
        const double pitch = 120 + 40 * double(voices.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const double t = double(i) / 16000;
            samples[i] = float((0.5 + 0.5 * std::sin(2 * M_PI * 4 * t)) *
                               (0.2 * std::sin(2 * M_PI * pitch * t) + 0.1 * std::sin(2 * M_PI * 900 * t)));
        }
    }
    const std::vector<std::span<const float>> pieces(voices.begin(), voices.end());
    const std::vector<double> seconds = {1.5, 3.0, 2.2};
    const auto model = holder.loadModels(true, false, {}).speech;
    ASSERT_TRUE(model);
    for (const auto& context : {std::vector<std::int32_t>{}, holder.vocabularyContext({"Corvanel"}, *model).tokens}) {
        SCOPED_TRACE(context.size());
        const auto together = holder.decodePassages(pieces, context, seconds, {});
        ASSERT_EQ(together.size(), pieces.size());
        bool wrote = false;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(together[i], holder.decodePassage(pieces[i], context, seconds[i], {})) << "passage " << i;
            wrote = wrote || !together[i].text.empty();
        }
        EXPECT_TRUE(wrote);
    }
    EXPECT_EQ(gate.running(), 0);
}

// A hub on loopback serving the tiny repositories of the mlx-community layout under the default owner and
// names, file for file as the generator wrote them.
TEST(QwenModelLoader, TheDefaultRepositoriesArriveWholeFromTheHubAndLoad) {
    test::LoopbackHttpServer server;
    SpeechModelFiles::Sources sources;
    sources.hub = server.address();
    test::TemporaryFolder folder;
    const SpeechModelFiles files(folder.path() / "Models", sources);
    std::map<std::filesystem::path, std::string> served; // downloaded path → bytes
    const std::pair<SpeechModelFiles::Repository, std::filesystem::path> repositories[] = {
        {files.speechRepository(), test::numpyOutput("qwen_tiny_model", "Speech") / "community"},
        {files.alignerRepository(), test::numpyOutput("qwen_tiny_aligner", "Speech") / "community"},
    };
    for (const auto& [repository, generated] : repositories)
        for (const auto& entry : std::filesystem::directory_iterator(generated)) {
            const std::string name = entry.path().filename().string();
            const std::string bytes = AtomicFile::read(entry.path());
            // The aligner's merges.txt is held back at first, below.
            if (repository.name != "Qwen3-ForcedAligner-0.6B-8bit" || name != "merges.txt")
                server.serve("/mlx-community/" + repository.name + "/resolve/main/" + name, bytes);
            served[files.modelFolder(repository) / name] = bytes;
        }
    ASSERT_EQ(files.speechRepository().identifier(), "mlx-community/Qwen3-ASR-0.6B-8bit");
    ASSERT_EQ(files.alignerRepository().identifier(), "mlx-community/Qwen3-ForcedAligner-0.6B-8bit");
    const SpeechModelDownload download(files);

    // A hub that lacks one of the aligner's files stops the download there, naming it.
    const std::string mergesPath = "/mlx-community/Qwen3-ForcedAligner-0.6B-8bit/resolve/main/merges.txt";
    const std::string merges = served[files.modelFolder(files.alignerRepository()) / "merges.txt"];
    try {
        download.downloadModels({}, {});
        FAIL() << "downloaded without the aligner's merges.txt";
    } catch (const ModelDownloadError& error) {
        EXPECT_EQ(error.code(), ModelDownloadError::Code::missingFile);
        EXPECT_NE(std::string(error.what()).find(mergesPath), std::string::npos) << error.what();
    }
    EXPECT_FALSE(files.modelsOnDisk());

    // Served again, the published layout is all a download asks for.
    server.serve(mergesPath, merges);
    const auto before = server.fetched().size();
    download.downloadModels({}, {});
    EXPECT_TRUE(files.modelsOnDisk());
    // What the first run brought whole stays: the second fetches only what the aligner still lacked.
    const auto fetched = server.fetched();
    EXPECT_GT(fetched.size(), before);
    for (std::size_t i = before; i < fetched.size(); ++i)
        EXPECT_TRUE(fetched[i].starts_with("/mlx-community/Qwen3-ForcedAligner-0.6B-8bit/")) << fetched[i];
    for (const auto& [path, bytes] : served) {
        SCOPED_TRACE(path.string());
        ASSERT_TRUE(std::filesystem::exists(path));
        EXPECT_TRUE(AtomicFile::read(path) == bytes) << "not the served bytes";
    }
    std::size_t onDisk = 0;
    for (const auto& [repository, generated] : repositories)
        onDisk += std::size_t(
            std::distance(std::filesystem::directory_iterator(files.modelFolder(repository)), {}));
    EXPECT_EQ(onDisk, served.size()) << "a file beside the served ones (a left-over temporary file?)";

    // Both load from their folders and run.
    QwenModelLoader loader(download, std::make_shared<ThreadPool>(2));
    const std::vector<float> samples(8000, 0.05f);
    const auto speech = loader.loadSpeechModel({});
    struct Enough {};
    int steps = 0;
    try {
        speech->decode(samples, {}, {}, [&] {
            if (++steps == 2)
                throw Enough{};
        });
    } catch (const Enough&) {
    }
    EXPECT_GE(steps, 1) << "the prefill ran and a token was generated";
    EXPECT_EQ(loader.loadAligner({})->align(samples, "hello world", "English").size(), 2u);
}

} // namespace
} // namespace corvanel
