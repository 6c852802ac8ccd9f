#include "CorvanelKit/Speech/SpeechModelFiles.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <functional>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using ToolkitModel = SpeechModelFiles::ToolkitModel;

SpeechModelFiles::Sources sources() {
    SpeechModelFiles::Sources sources;
    sources.owner = "test-owner";
    return sources;
}

void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    AtomicFile::write(path, "x");
}

// Lays out complete models; each case then takes something away.
void fillAll(const SpeechModelFiles& files) {
    for (auto [repository, required] : {std::pair{files.speechRepository(), SpeechModelFiles::speechModelFiles()},
                                        std::pair{files.alignerRepository(), SpeechModelFiles::alignerFiles()}}) {
        fs::path folder = files.modelFolder(repository);
        touch(folder / "model.safetensors");
        for (const auto& name : required)
            touch(folder / name);
    }
    touch(files.toolkitModelPath(ToolkitModel::voiceActivity));
    touch(files.toolkitModelPath(ToolkitModel::speakerSegmentation));
}

TEST(SpeechModelFiles, layoutUnderTheModelsFolder) {
    SpeechModelFiles files("/data/Corvanel/Models", sources());
    EXPECT_EQ(files.modelFolder(files.speechRepository()),
              fs::path("/data/Corvanel/Models/models/test-owner/Qwen3-ASR-0.6B-MLX-8bit"));
    EXPECT_EQ(files.modelFolder(files.alignerRepository()),
              fs::path("/data/Corvanel/Models/models/test-owner/Qwen3-ForcedAligner-0.6B-8bit"));
    EXPECT_EQ(files.toolkitModelPath(ToolkitModel::voiceActivity),
              fs::path("/data/Corvanel/Models/silero-vad/silero_vad.onnx"));
}

TEST(SpeechModelFiles, settingsThatWouldLeaveTheModelsFolderAreRefused) {
    struct Case {
        const char* part;
        bool valid;
    };
    for (auto [part, valid] : {Case{"mlx-community", true}, Case{"Qwen3-ASR-0.6B_v2", true}, Case{"", false},
                               Case{"..", false}, Case{"a..b", false}, Case{"a/b", false}, Case{"/etc", false},
                               Case{"a b", false}, Case{"caf\xC3\xA9", false}, Case{".", true}}) {
        EXPECT_EQ(SpeechModelFiles::isValidRepositoryPart(part), valid) << part;
    }
    SpeechModelFiles files("/models", sources());
    EXPECT_THROW(files.modelFolder({"..", "x"}), std::invalid_argument);
    EXPECT_THROW(files.modelFolder({"owner", "../../etc"}), std::invalid_argument);
    EXPECT_FALSE(files.modelFilesExist({"..", "x"}, {}));
}

TEST(SpeechModelFiles, presence) {
    struct Case {
        const char* name;
        std::function<void(const SpeechModelFiles&)> takeAway;
        bool modelsOnDisk;
        bool allOnDisk;
    };
    auto speech = [](const SpeechModelFiles& f) { return f.modelFolder(f.speechRepository()); };
    auto aligner = [](const SpeechModelFiles& f) { return f.modelFolder(f.alignerRepository()); };
    const std::vector<Case> cases = {
        {"complete", [](const SpeechModelFiles&) {}, true, true},
        {"speech weights missing", [&](const SpeechModelFiles& f) { fs::remove(speech(f) / "model.safetensors"); },
         false, false},
        {"speech weights only half written",
         [&](const SpeechModelFiles& f) {
             fs::rename(speech(f) / "model.safetensors", speech(f) / ".model.safetensors.download");
         },
         false, false},
        {"speech merges missing", [&](const SpeechModelFiles& f) { fs::remove(speech(f) / "merges.txt"); }, false,
         false},
        {"aligner without quantize_config.json",
         [&](const SpeechModelFiles& f) { fs::remove(aligner(f) / "quantize_config.json"); }, false, false},
        {"index with every shard",
         [&](const SpeechModelFiles& f) {
             touch(speech(f) / "model-00002.safetensors");
             AtomicFile::write(speech(f) / "model.safetensors.index.json",
                               R"({"weight_map": {"a": "model.safetensors", "b": "model-00002.safetensors"}})");
         },
         true, true},
        {"shard missing",
         [&](const SpeechModelFiles& f) {
             AtomicFile::write(speech(f) / "model.safetensors.index.json",
                               R"({"weight_map": {"a": "model.safetensors", "b": "model-00002.safetensors"}})");
         },
         false, false},
        {"index naming a file outside the folder",
         [&](const SpeechModelFiles& f) {
             AtomicFile::write(speech(f) / "model.safetensors.index.json",
                               R"({"weight_map": {"a": "../Qwen3-ForcedAligner-0.6B-8bit/model.safetensors"}})");
         },
         false, false},
        {"unreadable index",
         [&](const SpeechModelFiles& f) { AtomicFile::write(speech(f) / "model.safetensors.index.json", "{"); }, false,
         false},
        {"only segmentation missing",
         [](const SpeechModelFiles& f) { fs::remove(f.toolkitModelPath(ToolkitModel::speakerSegmentation)); }, true,
         false},
        {"voice activity missing",
         [](const SpeechModelFiles& f) { fs::remove(f.toolkitModelPath(ToolkitModel::voiceActivity)); }, true, false},
    };
    for (const auto& c : cases) {
        test::TemporaryFolder folder;
        SpeechModelFiles files(folder.path() / "Models", sources());
        fillAll(files);
        c.takeAway(files);
        EXPECT_EQ(files.modelsOnDisk(), c.modelsOnDisk) << c.name;
        EXPECT_EQ(files.allOnDisk(), c.allOnDisk) << c.name;
    }
}

TEST(SpeechModelFiles, nothingDownloadedAndNoOwnerSet) {
    test::TemporaryFolder folder;
    SpeechModelFiles files(folder.path() / "Models", sources());
    EXPECT_FALSE(files.modelsOnDisk());
    EXPECT_FALSE(files.isModelDownloaded(ToolkitModel::voiceActivity));
    EXPECT_FALSE(fs::exists(folder.path() / "Models")) << "a presence test creates nothing";

    SpeechModelFiles unset(folder.path() / "Models", {});
    EXPECT_FALSE(unset.modelsOnDisk());
}

} // namespace
} // namespace corvanel
