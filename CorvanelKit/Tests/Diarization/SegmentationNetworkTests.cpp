#include "CorvanelKit/Diarization/SegmentationNetwork.h"

#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Diarization/WindowDiarizer.h"

#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/SafetensorsFile.h"
#include "CorvanelKit/Tests/Inference/NumpyFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace corvanel {
namespace {

std::filesystem::path models() { return test::numpyOutput("segmentation_models", "Diarization"); }
// Graphs that torch.onnx.export made of PyTorch modules in the trained network's shape, as the published file is.
std::filesystem::path exports() { return test::numpyOutput("segmentation_export", "Diarization"); }

// Normalised mean squared error of ours against the reference.
double nmse(std::span<const float> ours, std::span<const float> reference) {
    double error = 0, energy = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        error += (double(ours[i]) - reference[i]) * (double(ours[i]) - reference[i]);
        energy += double(reference[i]) * reference[i];
    }
    return error / energy;
}

TEST(SegmentationNetwork, PublishedSizeWithRandomWeightsMatchesNumpyOnOneWindow) {
    const auto reference = SafetensorsFile::open(models() / "reference.safetensors");
    const SegmentationNetwork network(OnnxWeights::open(models() / "full.onnx"), std::make_shared<ThreadPool>(2));
    EXPECT_EQ(network.config(), SegmentationNetwork::Config{});

    const Tensor samples = reference.tensor("full.samples");
    const Tensor expected = reference.tensor("full.logprobs");
    const Tensor logs = network.logProbabilities(samples.values());
    ASSERT_EQ(logs.shape(), (Tensor::Shape{589, 7}));
    EXPECT_LT(nmse(logs.values(), expected.values()), 1e-8);
    float largest = 0;
    for (std::size_t i = 0; i < logs.size(); ++i)
        largest = std::max(largest, std::abs(logs[i] - expected[i]));
    EXPECT_LT(largest, 1e-3f);

    const Tensor marginals = reference.tensor("full.activities");
    const auto activities = network.activities(samples.values());
    ASSERT_EQ(activities.size(), 589u);
    std::vector<float> flat;
    for (const auto& frame : activities) {
        ASSERT_EQ(frame.size(), 3u);
        flat.insert(flat.end(), frame.begin(), frame.end());
    }
    EXPECT_LT(nmse(flat, marginals.values()), 1e-8);
}

TEST(SegmentationNetwork, FramesFollowTheStagesOfTheFrontEnd) {
    const auto reference = SafetensorsFile::open(models() / "reference.safetensors");
    const SegmentationNetwork tiny(OnnxWeights::open(models() / "tiny.onnx"), std::make_shared<ThreadPool>(1));
    EXPECT_EQ(tiny.config().lstmLayers, 2);
    EXPECT_EQ(tiny.config().linear, (std::vector<std::int64_t>{8, 6}));
    // 990 samples pass every stage but the last pool, which a truncating division would still give a frame.
    for (const auto& [samples, frames] : {std::pair{160000, 589}, {991, 1}, {990, 0}, {1261, 2}, {0, 0}}) {
        SCOPED_TRACE(samples);
        EXPECT_EQ(SegmentationNetwork::frameCount(samples), frames);
        const std::vector<float> input(std::size_t(samples), 0.25f);
        EXPECT_EQ(tiny.logProbabilities(input).shape(), (Tensor::Shape{frames, 7}));
    }
    const Tensor samples = reference.tensor("tiny.samples");
    const Tensor expected = reference.tensor("tiny.logprobs");
    const Tensor logs = tiny.logProbabilities(samples.values());
    ASSERT_EQ(logs.shape(), expected.shape());
    EXPECT_LT(nmse(logs.values(), expected.values()), 1e-8);
}

// The exporter's graph keeps no weight under the trained network's names where it matters: the filters are one
// folded Conv weight or a computation on the band edges, the LSTM's are ONNX's W, R and B in another gate order,
// the linear layers are MatMul weights stored transposed. A gate or orientation mix-up moves every frame's
// log-probabilities, as does a filter computed otherwise than the graph states it (the exporter's folded
// halving of the times, the mirrored halves, the order of the two kinds). Weights that are equal (the speaking
// network's biases) the exporter shares through Identity nodes.
TEST(SegmentationNetwork, ExportedGraphsMatchPyTorchInBothForms) {
    const auto reference = SafetensorsFile::open(exports() / "reference.safetensors");
    struct Case {
        const char* name;
        SegmentationNetwork::Config config;
        std::int64_t frames;
    };
    const auto compare = [](const Tensor& logs, const Tensor& expected) {
        ASSERT_EQ(logs.shape(), expected.shape());
        EXPECT_LT(nmse(logs.values(), expected.values()), 1e-8);
        float largest = 0;
        for (std::size_t i = 0; i < logs.size(); ++i)
            largest = std::max(largest, std::abs(logs[i] - expected[i]));
        EXPECT_LT(largest, 1e-3f);
    };
    for (const Case& c : {Case{"full", {}, 589}, Case{"tiny", {4, {6, 5}, 8, 2, {8, 6}}, 12},
                          Case{"speaking", {4, {6, 5}, 8, 2, {8, 6}}, 12}}) {
        SCOPED_TRACE(c.name);
        const Tensor samples = reference.tensor(std::string(c.name) + ".samples");
        const Tensor expected = reference.tensor(std::string(c.name) + ".logprobs");
        Tensor folded;
        for (const std::string form : {"", "-unfolded"}) {
            SCOPED_TRACE(form);
            const SegmentationNetwork network(OnnxWeights::open(exports() / (c.name + form + ".onnx")),
                                              std::make_shared<ThreadPool>(2));
            EXPECT_EQ(network.config(), c.config);
            const Tensor logs = network.logProbabilities(samples.values());
            ASSERT_EQ(logs.shape(), (Tensor::Shape{c.frames, 7}));
            compare(logs, expected);
            if (form.empty())
                folded = logs;
            else
                compare(logs, folded);
        }
    }
}

TEST(SegmentationNetwork, GraphsWithComputationsItDoesNotRunAreRefusedNamingTheNode) {
    for (const auto& [file, says] : {
             // The filters computed from the band edges by a step the trained network's filters have not.
             std::pair{"foreign-filters.onnx", "the node \"/sincnet/conv1d.0/filterbank/Erf\" (Erf) is not part of the "
                                               "segmentation network's sinc filters"},
             std::pair{"foreign-node.onnx", "the node \"/Erf\" (Erf) is not part of the segmentation network"},
         }) {
        SCOPED_TRACE(file);
        try {
            SegmentationNetwork network(OnnxWeights::open(exports() / file));
            ADD_FAILURE() << "loaded";
        } catch (const InferenceError& error) {
            EXPECT_EQ(error.code(), InferenceError::Code::unsupportedNode) << error.what();
            EXPECT_NE(std::string(error.what()).find(says), std::string::npos) << error.what();
        }
    }
}

TEST(SegmentationNetwork, BrokenFilesFailNamingTheTensor) {
    struct Case {
        const char* file;
        InferenceError::Code code;
        const char* says;
    };
    for (const Case& c : {
             Case{"wrong-shape.onnx", InferenceError::Code::wrongTensor,
                  "tensor \"classifier.weight\": got [6, 7], expected [7, 6]"},
             Case{"missing-tensor.onnx", InferenceError::Code::missingTensor, "\"lstm.bias_hh_l1_reverse\""},
             Case{"no-such-file.onnx", InferenceError::Code::missingFile, ""},
         }) {
        SCOPED_TRACE(c.file);
        try {
            SegmentationNetwork network(OnnxWeights::open(models() / c.file));
            ADD_FAILURE() << "loaded";
        } catch (const InferenceError& error) {
            EXPECT_EQ(error.code(), c.code) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

TEST(SegmentationNetwork, IsReadFromTheDownloadedFileByTheDiarizersModels) {
    using ToolkitModel = SpeechModelFiles::ToolkitModel;
    test::TemporaryFolder folder;
    SpeechModelFiles::Sources sources;
    sources.hub = "http://127.0.0.1:9/"; // nothing is fetched: the file is on disk
    sources.speakerSegmentation = {"seg-owner", "segmentation"};
    const SpeechModelDownload download(SpeechModelFiles(folder.path() / "Models", sources));
    EXPECT_FALSE(WindowDiarizer::isModelDownloaded(download.files()));
    const auto path = download.files().toolkitModelPath(ToolkitModel::speakerSegmentation);
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(models() / "tiny.onnx", path);
    EXPECT_TRUE(WindowDiarizer::isModelDownloaded(download.files()));
    EXPECT_NO_THROW(WindowDiarizer::prepareModels(download));

    const auto model = WindowDiarizer::standardModels(download)->segmentationModel({});
    const std::vector<float> chunk(160000, 0.1f);
    const auto batch = model->segments(chunk);
    ASSERT_EQ(batch.size(), 1u);
    ASSERT_EQ(batch[0].size(), 589u);
    for (const auto& frame : batch[0]) {
        ASSERT_EQ(frame.size(), 3u);
        for (float activity : frame)
            ASSERT_TRUE(activity >= 0 && activity <= 1) << activity;
    }

    std::filesystem::copy_file(models() / "wrong-shape.onnx", path, std::filesystem::copy_options::overwrite_existing);
    try {
        WindowDiarizer::prepareModels(download);
        ADD_FAILURE() << "prepared a damaged model";
    } catch (const InferenceError& error) {
        EXPECT_NE(std::string(error.what()).find("classifier.weight"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(std::filesystem::exists(path)); // a damaged file is reported, never replaced
}

} // namespace
} // namespace corvanel
