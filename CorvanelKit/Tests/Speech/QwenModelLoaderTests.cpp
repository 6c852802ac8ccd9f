#include "CorvanelKit/Speech/QwenModelLoader.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/TrimmedText.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Speech/QwenSpeechModel.h"
#include "CorvanelKit/Tests/Inference/NumpyFixtures.h"

#include <cmath>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

// A models folder as a finished download leaves it: the speech repository holds a tiny generated model of the
// real layout; the aligner's folder and the voice-activity file only need to be there.
TEST(QwenModelLoader, TheHolderReadsTheSpeechModelFromTheModelsFolderAndDecodesLiveWithIt) {
    test::TemporaryFolder folder;
    const SpeechModelFiles files(folder.path(), {.hub = "http://127.0.0.1:9",
                                                 .owner = "tester",
                                                 .voiceActivity = {"tester", "vad"},
                                                 .speakerSegmentation = {"tester", "segmentation"}});
    const auto speechFolder = files.modelFolder(files.speechRepository());
    std::filesystem::create_directories(speechFolder.parent_path());
    std::filesystem::copy(test::numpyOutput("qwen_tiny_model", "Speech") / "mlx8", speechFolder,
                          std::filesystem::copy_options::recursive);
    const auto alignerFolder = files.modelFolder(files.alignerRepository());
    std::filesystem::create_directories(alignerFolder);
    AtomicFile::write(alignerFolder / "model.safetensors", "");
    for (const auto& name : SpeechModelFiles::alignerFiles())
        AtomicFile::write(alignerFolder / name, "{}");
    std::filesystem::create_directories(files.toolkitFolder(SpeechModelFiles::ToolkitModel::voiceActivity));
    AtomicFile::write(files.toolkitModelPath(SpeechModelFiles::ToolkitModel::voiceActivity), "");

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

} // namespace
} // namespace corvanel
