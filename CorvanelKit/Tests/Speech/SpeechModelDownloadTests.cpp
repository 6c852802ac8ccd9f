#include "CorvanelKit/Speech/SpeechModelDownload.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Speech/DownloadThrottle.h"
#include "CorvanelKit/Speech/ModelDownloadError.h"
#include "Platform/Tests/Http/LoopbackHttpServer.h"

#include <gtest/gtest.h>
#include <stop_token>
#include <thread>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using ToolkitModel = SpeechModelFiles::ToolkitModel;
using Serving = test::LoopbackHttpServer::Serving;

// A tiny repository pair in the hub's layout: the speech model as one weight file, the aligner as an
// index and two shards, plus the voice-activity and segmentation files.
struct Hub {
    test::LoopbackHttpServer server;

    SpeechModelFiles::Sources sources() const {
        SpeechModelFiles::Sources sources;
        sources.hub = server.address() + "/";
        sources.owner = "owner";
        sources.voiceActivity = {"vad-owner", "silero-vad"};
        sources.speakerSegmentation = {"seg-owner", "segmentation"};
        return sources;
    }

    void serveAll() {
        const std::string speech = "/owner/Qwen3-ASR-0.6B-MLX-8bit/resolve/main/";
        const std::string aligner = "/owner/Qwen3-ForcedAligner-0.6B-8bit/resolve/main/";
        server.serve(speech + "model.safetensors", std::string(200000, 's'));
        for (const auto& base : {speech, aligner})
            for (const char* name : {"config.json", "vocab.json", "merges.txt", "tokenizer_config.json"})
                server.serve(base + name, "{}");
        server.serve(aligner + "quantize_config.json", "{}");
        server.serve(aligner + "model.safetensors.index.json",
                     R"({"weight_map": {"a": "model-1.safetensors", "b": "model-2.safetensors", "c": "model-1.safetensors"}})");
        server.serve(aligner + "model-1.safetensors", std::string(150000, 'a'));
        server.serve(aligner + "model-2.safetensors", std::string(150000, 'b'));
        server.serve("/vad-owner/silero-vad/resolve/main/silero_vad.onnx", "vad");
        server.serve("/seg-owner/segmentation/resolve/main/pyannote_segmentation.onnx", "seg");
    }
};

TEST(SpeechModelDownload, bothRepositoriesLandWithWeightedRisingProgress) {
    Hub hub;
    hub.serveAll();
    test::TemporaryFolder folder;
    SpeechModelDownload download(SpeechModelFiles(folder.path() / "Models", hub.sources()));

    std::vector<SpeechModelDownload::Report> reports;
    download.download([&](const SpeechModelDownload::Report& r) { reports.push_back(r); }, {});

    EXPECT_TRUE(download.files().allOnDisk());
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front(), (SpeechModelDownload::Report{SpeechModelDownload::Step::preparingModel, true, {}}));
    EXPECT_EQ(reports.back(), (SpeechModelDownload::Report{SpeechModelDownload::Step::identifyingSpeakers, true, {}}));
    std::vector<double> fractions;
    for (const auto& r : reports)
        if (r.fraction)
            fractions.push_back(*r.fraction);
    EXPECT_LE(fractions.size(), 1001u);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_EQ(std::adjacent_find(fractions.begin(), fractions.end()), fractions.end());
    EXPECT_EQ(fractions.back(), 1.0);
    // The aligner's first report sits where the speech model's share ends.
    EXPECT_NE(std::find(fractions.begin(), fractions.end(), 0.441), fractions.end());
    for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename().string().find(".download"), std::string::npos) << entry.path();
}

TEST(SpeechModelDownload, repositoryShareOfTheProgress) {
    // Half of the speech download is 1011/2292 of a half; the aligner starts at 1011/2292.
    std::vector<double> reports;
    DownloadThrottle throttle([&](double f) { reports.push_back(f); });
    throttle.update(0.5 * SpeechModelFiles::speechModelBytes / SpeechModelFiles::downloadBytes);
    throttle.update(static_cast<double>(SpeechModelFiles::speechModelBytes) / SpeechModelFiles::downloadBytes);
    EXPECT_EQ(reports, (std::vector<double>{0.220, 0.441}));
}

TEST(SpeechModelDownload, withEverythingPresentNothingIsFetched) {
    Hub hub;
    hub.serveAll();
    test::TemporaryFolder folder;
    SpeechModelDownload first(SpeechModelFiles(folder.path() / "Models", hub.sources()));
    first.download({}, {});
    auto before = hub.server.fetched().size();

    std::vector<SpeechModelDownload::Report> reports;
    first.download([&](const SpeechModelDownload::Report& r) { reports.push_back(r); }, {});
    EXPECT_EQ(hub.server.fetched().size(), before);
    EXPECT_EQ(reports, (std::vector<SpeechModelDownload::Report>{
                           {SpeechModelDownload::Step::preparingModel, false, {}},
                           {SpeechModelDownload::Step::identifyingSpeakers, false, {}}}));
}

TEST(SpeechModelDownload, aFileCutShortLeavesNothingUnderItsName) {
    Hub hub;
    hub.serveAll();
    hub.server.serve("/owner/Qwen3-ASR-0.6B-MLX-8bit/resolve/main/model.safetensors", std::string(200000, 's'),
                     Serving::cutShort);
    test::TemporaryFolder folder;
    SpeechModelDownload download(SpeechModelFiles(folder.path() / "Models", hub.sources()));
    try {
        download.downloadModels({}, {});
        FAIL() << "a cut-short file counted as downloaded";
    } catch (const ModelDownloadError& error) {
        EXPECT_EQ(error.code(), ModelDownloadError::Code::failed);
    }
    fs::path speech = download.files().modelFolder(download.files().speechRepository());
    EXPECT_FALSE(fs::exists(speech / "model.safetensors"));
    EXPECT_FALSE(download.files().modelsOnDisk());
    for (const auto& entry : fs::directory_iterator(speech))
        EXPECT_EQ(entry.path().filename().string().find(".download"), std::string::npos) << entry.path();
}

TEST(SpeechModelDownload, cancellingMidFileGivesTheCancellationError) {
    Hub hub;
    hub.serveAll();
    hub.server.serve("/owner/Qwen3-ASR-0.6B-MLX-8bit/resolve/main/model.safetensors", std::string(200000, 's'),
                     Serving::stalled);
    test::TemporaryFolder folder;
    SpeechModelDownload download(SpeechModelFiles(folder.path() / "Models", hub.sources()));
    std::stop_source stop;
    try {
        download.downloadModels(
            [&](double fraction) {
                if (fraction > 0)
                    stop.request_stop();
            },
            stop.get_token());
        FAIL() << "the download ran to its end";
    } catch (const ModelDownloadError& error) {
        EXPECT_EQ(error.code(), ModelDownloadError::Code::cancelled);
    }
    EXPECT_FALSE(fs::exists(download.files().modelFolder(download.files().speechRepository()) / "model.safetensors"));
}

TEST(SpeechModelDownload, refusesAHubThatIsNotHTTPS) {
    test::TemporaryFolder folder;
    for (const char* hub : {"http://example.com", "ftp://127.0.0.1", "http://127.0.0.1.example.com", ""}) {
        SpeechModelFiles::Sources sources;
        sources.hub = hub;
        sources.owner = "owner";
        SpeechModelDownload download(SpeechModelFiles(folder.path(), sources));
        try {
            download.downloadModels({}, {});
            FAIL() << hub;
        } catch (const ModelDownloadError& error) {
            EXPECT_EQ(error.code(), ModelDownloadError::Code::invalidSetting) << hub;
        }
    }
}

} // namespace
} // namespace corvanel
