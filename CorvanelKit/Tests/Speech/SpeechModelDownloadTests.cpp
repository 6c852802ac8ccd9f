/*
 * Checks the download, digest check, conversion and loading of the speech, voice-activity,
 * segmentation and voice models, with a loopback TLS server in the place of the model hub and the
 * code host. A case puts bodies on the server, builds a Sources pointing at it, runs a
 * SpeechModelDownload over a temporary folder and then looks at three things: the folder, the
 * error or progress reports, and the server's list of requests. Hub serves small made-up
 * repositories under owners of its own, while PublishedSources keeps the default owners, revisions
 * and digests. Bodies and the voice model's digest have to be set before sources() is taken and
 * the fetch begins.
 */
#include "CorvanelKit/Speech/SpeechModelDownload.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Passes/RoomPass.h"
#include "CorvanelKit/Speech/DownloadThrottle.h"
#include "CorvanelKit/Speech/ModelDownloadError.h"
#include "CorvanelKit/Speech/QwenModelLoader.h"
#include "CorvanelKit/Speech/SpeechModels.h"
#include "CorvanelKit/VoiceActivity/VoiceActivityDetector.h"
#include "CorvanelKit/Diarization/ReDimNet.h"
#include "CorvanelKit/Tests/Inference/NumpyFixtures.h"
#include "Platform/Crypto/Sha256.h"
#include "Platform/Tests/Http/LoopbackHttpServer.h"

#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <stop_token>
#include <thread>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using ToolkitModel = SpeechModelFiles::ToolkitModel;
using Serving = test::LoopbackHttpServer::Serving;

// Everything a pass needs, fetched as the application does it: through a holder over the same folder.
void downloadAll(const SpeechModelDownload& download, const std::function<void(const RoomPass::Progress&)>& report) {
    // The holder lives for this call alone, so when a second call over the same folder fetches
    // nothing, that comes from the files on disk and not from a model still held in memory.
    QwenTranscriber holder(QwenTranscriber::Options{.loader = std::make_shared<QwenModelLoader>(download)});
    SpeechModels::download(holder, download, report, {});
}

// A file that cannot be opened gives an empty string rather than an error, so a missing file shows
// up later as a failed comparison. Binary mode keeps the bytes as they are on platforms that
// translate line ends.
std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The published voice-activity model, and a small ONNX file standing in for the segmentation model.
const std::string& voiceActivityBytes() {
    // Read once, on the first call, and kept until the program ends, so callers may hold the
    // reference, as the resumption test does.
    static const std::string bytes = fileBytes(CORVANEL_SILERO_VAD);
    return bytes;
}
const std::string& smallModelBytes() {
    static const std::string bytes = fileBytes(std::string(CORVANEL_FIXTURES) + "/VoiceActivity/other-model.onnx");
    return bytes;
}
// Gives the digest as 64 lowercase hex digits, the high half of a byte first: 0xaf gives
// digits[10] and then digits[15], "af". This is the form in which the tests fill in the SHA-256
// fields of Sources.
std::string digest(const std::string& bytes) {
    std::string hex;
    for (std::uint8_t b : platform::Sha256::of({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})) {
        static const char* digits = "0123456789abcdef";
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// Unlike the two readers above, this keeps nothing between calls: it asks for the fixture folder
// and reads the file again, so the cases that need the bytes repeatedly pay for it each time.
std::string checkpointBytes() {
    return fileBytes(test::numpyOutput("redimnet_checkpoints", "Diarization") / "tiny.pt");
}

// Request paths as the server sees them. The owner and repository in the next two have to agree
// with those set in Hub::sources(), or the download asks for a path at which nothing is served.
const std::string voiceModelPath = "/PalabraAI/redimnet2/releases/download/v1.0.0/b3-vox2-lm.pt";
const std::string vadPath = "/vad-owner/silero-vad/resolve/main/silero_vad.onnx";
const std::string segmentationPath = "/seg-owner/segmentation/resolve/main/pyannote_segmentation.onnx";

// A tiny repository pair in the hub's layout: the speech model as one weight file, the aligner as an
// index and two shards, plus the voice-activity and segmentation files. Over HTTPS, with the server's own
// certificate trusted as a user trusts a CA of their own.
struct Hub {
    // The server has to be declared before the trust: members are initialized in this order, and
    // the trust reads the server's certificate file. They are destroyed the other way round, so
    // the trust goes first.
    test::LoopbackHttpServer server{test::LoopbackHttpServer::Transport::tls};
    test::TrustedCertificate trust{server.certificateFile()};

    SpeechModelFiles::Sources sources() const {
        SpeechModelFiles::Sources sources;
        // The hub address ends in a slash here and the code host's does not; PublishedSources has
        // it the other way round. Between them both spellings have to lead to the same request
        // paths.
        sources.hub = server.address() + "/";
        sources.owner = "owner";
        sources.voiceActivity = {"vad-owner", "silero-vad"};
        sources.speakerSegmentation = {"seg-owner", "segmentation"};
        sources.codeHost = server.address();
        // Without serveVoiceModel() the default digest stays in force, which the test checkpoint
        // does not meet. A case that wants the voice model therefore calls serveVoiceModel()
        // before sources(), since the digest is copied at that moment.
        if (!voiceModelDigest.empty())
            sources.voiceModelSha256 = voiceModelDigest;
        return sources;
    }

    // Only the cases that fetch everything a pass needs make the checkpoint (PyTorch writes it).
    std::string voiceModelDigest;
    void serveVoiceModel() {
        server.serve(voiceModelPath, checkpointBytes());
        voiceModelDigest = digest(checkpointBytes());
    }

    // Leaves out the voice model, which has its own call because of its costlier fixture. A case
    // may serve one of these paths again afterwards to swap in a damaged or different body.
    void serveAll() {
        const std::string speech = "/owner/Qwen3-ASR-0.6B-8bit/resolve/main/";
        const std::string aligner = "/owner/Qwen3-ForcedAligner-0.6B-8bit/resolve/main/";
        // The sizes of these bodies do not decide the progress shares. By served weight bytes the
        // speech model would be 200000 of 500000, or 0.4, but the progress test looks for 0.441,
        // the share given by the byte counts in SpeechModelFiles.
        server.serve(speech + "model.safetensors", std::string(200000, 's'));
        for (const auto& base : {speech, aligner})
            for (const char* name : {"config.json", "vocab.json", "merges.txt", "tokenizer_config.json"})
                server.serve(base + name, "{}");
        // Three tensors lie in two shards, with the first shard named twice, so the files to fetch
        // are the distinct values of the map and not one per tensor.
        server.serve(aligner + "model.safetensors.index.json",
                     R"({"weight_map": {"a": "model-1.safetensors", "b": "model-2.safetensors", "c": "model-1.safetensors"}})");
        server.serve(aligner + "model-1.safetensors", std::string(150000, 'a'));
        server.serve(aligner + "model-2.safetensors", std::string(150000, 'b'));
        server.serve(vadPath, voiceActivityBytes());
        server.serve(segmentationPath, smallModelBytes());
    }
};

TEST(SpeechModelDownload, bothRepositoriesLandWithWeightedRisingProgress) {
    Hub hub;
    hub.serveAll();
    hub.serveVoiceModel();
    test::TemporaryFolder folder;
    SpeechModelDownload download(SpeechModelFiles(folder.path() / "Models", hub.sources()));

    std::vector<RoomPass::Progress> reports;
    downloadAll(download, [&](const RoomPass::Progress& r) { reports.push_back(r); });

    EXPECT_TRUE(download.files().allOnDisk());
    ASSERT_GE(reports.size(), 3u);
    // The first report has a step but no fraction yet. The true in the step goes with a run that
    // has something to fetch; with everything on disk the same steps are reported with false.
    EXPECT_EQ(reports.front(), (RoomPass::Progress{RoomPass::Step::preparingModel(true), {}, {}}));
    EXPECT_EQ(reports.back(), (RoomPass::Progress{RoomPass::Step::identifyingSpeakers(true), 1.0, {}}));
    EXPECT_TRUE(fs::exists(download.files().voiceModelFolder()));
    // The fraction starts again for the speaker step, so the two runs are gathered apart. In one
    // list the values would fall back after the first 1.0 and the sorted checks would fail.
    std::vector<double> fractions, speakerFractions;
    for (const auto& r : reports)
        if (r.fraction) {
            if (r.step == RoomPass::Step::identifyingSpeakers(true)) {
                speakerFractions.push_back(*r.fraction);
                continue;
            }
            EXPECT_EQ(r.step, RoomPass::Step::preparingModel(true));
            fractions.push_back(*r.fraction);
        }
    // The segmentation model and the voice model share the speaker step by their bytes.
    EXPECT_GE(speakerFractions.size(), 2u);
    EXPECT_TRUE(std::is_sorted(speakerFractions.begin(), speakerFractions.end()));
    // Fractions come in thousandths, and 0.000 to 1.000 makes 1001 values. Sorted and without
    // equal neighbours means strictly rising, so a report that repeats the last thousandth would
    // fail here even though it does no harm to the order.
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
    // The throttle cuts down to thousandths and does not round: half of 1011/2292 is 0.22055,
    // which is reported as 0.220 where rounding would give 0.221. The full share is 0.44110 and
    // comes out as 0.441.
    throttle.update(0.5 * SpeechModelFiles::speechModelBytes / SpeechModelFiles::downloadBytes);
    throttle.update(static_cast<double>(SpeechModelFiles::speechModelBytes) / SpeechModelFiles::downloadBytes);
    EXPECT_EQ(reports, (std::vector<double>{0.220, 0.441}));
}

TEST(SpeechModelDownload, withEverythingPresentNothingIsFetched) {
    Hub hub;
    hub.serveAll();
    hub.serveVoiceModel();
    test::TemporaryFolder folder;
    SpeechModelDownload first(SpeechModelFiles(folder.path() / "Models", hub.sources()));
    downloadAll(first, {});
    // The server's list of requests grows for as long as it runs, so the count after the first
    // download is the base for the second. Comparing with zero would count the first run's
    // requests too.
    auto before = hub.server.fetched().size();

    std::vector<RoomPass::Progress> reports;
    downloadAll(first, [&](const RoomPass::Progress& r) { reports.push_back(r); });
    EXPECT_EQ(hub.server.fetched().size(), before);
    // The whole list is compared, so a present model may give its one step report and nothing
    // more: a fraction, even 1.0, would fail.
    EXPECT_EQ(reports, (std::vector<RoomPass::Progress>{
                           {RoomPass::Step::preparingModel(false), {}, {}},
                           {RoomPass::Step::identifyingSpeakers(false), {}, {}}}));
}

TEST(SpeechModelDownload, aFileCutShortLeavesNothingUnderItsName) {
    Hub hub;
    hub.serveAll();
    // Serving a path again replaces the body that serveAll() put there. The rest of the repository
    // stays whole, so the failure can be laid to this one file.
    hub.server.serve("/owner/Qwen3-ASR-0.6B-8bit/resolve/main/model.safetensors", std::string(200000, 's'),
                     Serving::cutShort);
    test::TemporaryFolder folder;
    SpeechModelDownload download(SpeechModelFiles(folder.path() / "Models", hub.sources()));
    try {
        download.downloadModels({}, {});
        // FAIL() records the failure and returns from the test; by default it does not throw, so
        // the catch below sees what the download threw. An exception of another type leaves the
        // test body and is reported by the framework as a failure.
        FAIL() << "a cut-short file counted as downloaded";
    } catch (const ModelDownloadError& error) {
        EXPECT_EQ(error.code(), ModelDownloadError::Code::failed);
    }
    fs::path speech = download.files().modelFolder(download.files().speechRepository());
    EXPECT_FALSE(fs::exists(speech / "model.safetensors"));
    EXPECT_FALSE(download.files().modelsOnDisk());
    // Iterating over a missing folder throws, so this loop also relies on the speech repository's
    // folder being there after the failure, just without a finished or temporary weight file.
    for (const auto& entry : fs::directory_iterator(speech))
        EXPECT_EQ(entry.path().filename().string().find(".download"), std::string::npos) << entry.path();
}

TEST(SpeechModelDownload, cancellingMidFileGivesTheCancellationError) {
    Hub hub;
    hub.serveAll();
    hub.server.serve("/owner/Qwen3-ASR-0.6B-8bit/resolve/main/model.safetensors", std::string(200000, 's'),
                     Serving::stalled);
    test::TemporaryFolder folder;
    SpeechModelDownload download(SpeechModelFiles(folder.path() / "Models", hub.sources()));
    std::stop_source stop;
    try {
        download.downloadModels(
            [&](double fraction) {
                // The stop is asked for from inside the progress callback and only above zero, so
                // that it falls after bytes have arrived and not before the transfer. Later
                // reports may ask again without effect, since a stop_source takes the first
                // request.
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

TEST(SpeechModelDownload, loadDownloadedModelFetchesWhatIsMissingAndReportsWhatItCannotLoad) {
    enum class Outcome { loaded, noSuchFile, damaged, notOnHub };
    struct Row {
        const char* label;
        const char* name;
        std::optional<std::string> onDisk; // the file already in the models folder
        bool served;
        Outcome outcome;
        bool fetches;
    };
    // In the third row the segmentation model is present and served under its real name, so the
    // error can come only from the name asked for. The last column says whether a request reached
    // the server, not whether it was answered with a file: the last row expects one although
    // nothing is served.
    const Row rows[] = {
        {"missing and served: fetched, then loaded", "pyannote_segmentation.onnx", std::nullopt, true, Outcome::loaded,
         true},
        {"present: loaded without a fetch", "pyannote_segmentation.onnx", smallModelBytes(), true, Outcome::loaded,
         false},
        {"a name the repository does not hold", "segmentation.mlmodelc", smallModelBytes(), true, Outcome::noSuchFile,
         false},
        {"damaged on disk: reported and kept", "pyannote_segmentation.onnx", std::string("not a model"), true,
         Outcome::damaged, false},
        {"missing and not on the hub", "pyannote_segmentation.onnx", std::nullopt, false, Outcome::notOnHub, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // A new server and folder for each row, so that neither a file nor a request from one row
        // can count in the next.
        Hub hub;
        if (row.served)
            hub.server.serve(segmentationPath, smallModelBytes());
        test::TemporaryFolder folder;
        SpeechModelDownload download(SpeechModelFiles(folder.path() / "Models", hub.sources()));
        const fs::path path = download.files().toolkitModelPath(ToolkitModel::speakerSegmentation);
        if (row.onDisk) {
            // An ofstream does not create folders: without this the write would fail silently, and
            // the rows with a file on disk would run as if it were missing.
            fs::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << *row.onDisk;
        }
        // Success and the three kinds of error each have a branch that checks the row asked for
        // that ending, so a row that ends in the wrong way fails in the branch where it lands.
        try {
            const OnnxWeights weights =
                download.loadDownloadedModel(row.name, ToolkitModel::speakerSegmentation, ComputeUnits::all);
            EXPECT_EQ(row.outcome, Outcome::loaded);
            EXPECT_TRUE(weights.contains("weight"));
        } catch (const FileError& error) {
            EXPECT_EQ(row.outcome, Outcome::noSuchFile);
            EXPECT_EQ(error.code(), FileError::Code::noSuchFile);
            EXPECT_TRUE(error.path().empty());
        } catch (const InferenceError& error) {
            EXPECT_EQ(row.outcome, Outcome::damaged);
            EXPECT_EQ(error.code(), InferenceError::Code::damagedFile);
        } catch (const ModelDownloadError& error) {
            EXPECT_EQ(row.outcome, Outcome::notOnHub);
            EXPECT_EQ(error.code(), ModelDownloadError::Code::missingFile);
        }
        EXPECT_EQ(!hub.server.fetched().empty(), row.fetches);
        // The file on disk must come through byte for byte, which matters most for the damaged
        // row: a failed load may neither delete the file nor replace it with the good one the
        // server offers.
        if (row.onDisk) {
            EXPECT_EQ(fileBytes(path), *row.onDisk);
        }
    }
}

TEST(SpeechModelDownload, fetchesTheVoiceActivityModelAsADetector) {
    Hub hub;
    hub.server.serve(vadPath, voiceActivityBytes());
    test::TemporaryFolder folder;
    SpeechModelDownload download(SpeechModelFiles(folder.path() / "Models", hub.sources()));

    const auto detector = download.fetchVoiceActivityModel();
    ASSERT_TRUE(detector);
    EXPECT_TRUE(download.files().isModelDownloaded(ToolkitModel::voiceActivity));
    // From a fresh state, 4096 zero samples are silence: no event is due, but the position still
    // has to advance by the full 4096.
    const auto step = detector->process(std::vector<float>(4096, 0.0f), {}, LiveVoiceActivity::Segmentation{});
    EXPECT_FALSE(step.event);
    EXPECT_EQ(step.state.position, 4096);

    // A file that is some other network is refused by name, and stays for the user to see.
    test::TemporaryFolder other;
    // The second download needs its own folder. The first one already holds the good file, which
    // would be used from disk, and the body served here would not be asked for.
    hub.server.serve(vadPath, smallModelBytes());
    SpeechModelDownload wrong(SpeechModelFiles(other.path() / "Models", hub.sources()));
    try {
        wrong.fetchVoiceActivityModel();
        FAIL() << "another network loaded as the voice-activity model";
    } catch (const InferenceError& error) {
        EXPECT_EQ(error.code(), InferenceError::Code::missingTensor);
    }
    // isModelDownloaded() is true although loading has just failed: it speaks for the file being
    // there, not for its being usable.
    EXPECT_TRUE(wrong.files().isModelDownloaded(ToolkitModel::voiceActivity));
}

TEST(SpeechModelDownload, preparationGoesOnWithoutTheVoiceActivityModel) {
    Hub hub;
    hub.serveAll();
    hub.server.serve(vadPath, smallModelBytes());
    test::TemporaryFolder folder;
    SpeechModelDownload download(SpeechModelFiles(folder.path() / "Models", hub.sources()));
    // The body at this path is the same one that makes fetchVoiceActivityModel() throw
    // missingTensor in the test above. prepareModels() has to absorb that error and still finish
    // the speech models.
    EXPECT_NO_THROW(download.prepareModels({}, {}));
    EXPECT_TRUE(download.files().modelsOnDisk());
}

// The defaults' published files at their pinned places, on the test's own HTTPS server: the host and digests
// are the only things the test changes.
struct PublishedSources {
    test::LoopbackHttpServer server{test::LoopbackHttpServer::Transport::tls};
    test::TrustedCertificate trust{server.certificateFile()};
    // Built from the pinned commit, so the path moves with the constant. A download that asked for
    // a branch or another commit would find nothing served.
    const std::string voiceActivity = "/snakers4/silero-vad/raw/" + std::string(SpeechModelFiles::voiceActivityCommit) +
                                      "/src/silero_vad/data/silero_vad.onnx";
    const std::string segmentation = "/onnx-community/pyannote-segmentation-3.0/resolve/" +
                                     std::string(SpeechModelFiles::speakerSegmentationRevision) + "/onnx/model.onnx";
    const std::string voiceModel = "/PalabraAI/redimnet2/releases/download/v1.0.0/b3-vox2-lm.pt";

    // Owners, revisions and digests keep their defaults. Served bytes are therefore accepted only
    // if they are the published ones, unless a case sets the digest of its own body on the
    // returned copy.
    SpeechModelFiles::Sources sources() const {
        SpeechModelFiles::Sources sources;
        sources.hub = server.address();
        sources.codeHost = server.address() + "/";
        return sources;
    }
};

TEST(SpeechModelDownload, publishedFilesAreKeptOnlyWithTheirPinnedDigestAndTheErrorNamesTheModel) {
    PublishedSources published;
    // The real voice-activity file has the pinned digest; a stand-in for the segmentation export has not.
    published.server.serve(published.voiceActivity, voiceActivityBytes());
    published.server.serve(published.segmentation, smallModelBytes());
    published.server.serve(published.voiceModel, checkpointBytes());
    test::TemporaryFolder folder;
    const SpeechModelDownload download(SpeechModelFiles(folder.path() / "Models", published.sources()));

    download.fetchToolkitModel(ToolkitModel::voiceActivity, {});
    EXPECT_EQ(fileBytes(download.files().toolkitModelPath(ToolkitModel::voiceActivity)), voiceActivityBytes());

    struct Case {
        const char* label;
        std::function<void()> fetch;
        ModelDownloadError::Model model;
        const char* names;
        fs::path kept;
    };
    const fs::path voiceFolder = folder.path() / "ReDimNet2B3.mlmodelc";
    for (const Case& c : {
             Case{"segmentation", [&] { download.fetchToolkitModel(ToolkitModel::speakerSegmentation, {}); },
                  ModelDownloadError::Model::speakerSegmentation,
                  "onnx/model.onnx of onnx-community/pyannote-segmentation-3.0",
                  download.files().toolkitModelPath(ToolkitModel::speakerSegmentation)},
             Case{"voice model", [&] { download.fetchVoiceModel(voiceFolder); },
                  ModelDownloadError::Model::voiceEmbedding, "b3-vox2-lm.pt of PalabraAI/redimnet2 v1.0.0",
                  voiceFolder},
         }) {
        SCOPED_TRACE(c.label);
        try {
            c.fetch();
            ADD_FAILURE() << "kept a file whose digest is not the pinned one";
        } catch (const ModelDownloadError& error) {
            EXPECT_EQ(error.code(), ModelDownloadError::Code::failed);
            EXPECT_EQ(error.model(), c.model);
            EXPECT_NE(std::string(error.what()).find(c.names), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("SHA-256"), std::string::npos) << error.what();
        }
        EXPECT_FALSE(fs::exists(c.kept));
    }
    // The voice-activity model is the one file that may remain from the three fetches. A leftover
    // piece such as ".model.onnx.part" has the extension ".part" and is caught, while empty
    // folders are allowed.
    for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
        EXPECT_TRUE(entry.is_directory() || entry.path().extension() == ".onnx") << "left behind: " << entry.path();

    // With the digests of the files served, the same fetches keep them, the voice model converted.
    auto sources = published.sources();
    sources.speakerSegmentationSha256 = digest(smallModelBytes());
    sources.voiceModelSha256 = digest(checkpointBytes());
    // The same folder is used again, so the voice-activity file fetched at the start is still
    // there for the offline part below.
    const SpeechModelDownload pinned(SpeechModelFiles(folder.path() / "Models", sources));
    pinned.fetchToolkitModel(ToolkitModel::speakerSegmentation, {});
    pinned.fetchVoiceModel(voiceFolder);
    EXPECT_EQ(fileBytes(pinned.files().toolkitModelPath(ToolkitModel::speakerSegmentation)), smallModelBytes());
    EXPECT_NO_THROW(ReDimNet::load(voiceFolder));
    EXPECT_FALSE(fs::exists(pinned.files().voiceModelCheckpointPath())) << "the checkpoint is let go once converted";

    // Then nothing is fetched again: with no server at all the models are had from disk.
    SpeechModelFiles::Sources offline = sources;
    // Only the addresses change, to a port where the test runs no server. A fetch that still went
    // to the network would fail and show up as a throw, which the request count alone would not
    // reveal, as it belongs to the other server.
    offline.hub = offline.codeHost = "https://127.0.0.1:9";
    const SpeechModelDownload fromDisk(SpeechModelFiles(folder.path() / "Models", offline));
    const auto before = published.server.fetched().size();
    EXPECT_NO_THROW(fromDisk.fetchToolkitModel(ToolkitModel::voiceActivity, {}));
    EXPECT_NO_THROW(fromDisk.fetchToolkitModel(ToolkitModel::speakerSegmentation, {}));
    EXPECT_NO_THROW(fromDisk.fetchVoiceModel(voiceFolder));
    EXPECT_EQ(published.server.fetched().size(), before);
}

// Each published file's connection is cut halfway once: the download takes it up from the bytes it has (the
// pinned digest proves the file whole), so a failing network costs only the missing part.
TEST(SpeechModelDownload, aConnectionCutMidFileIsTakenUpWhereItStopped) {
    PublishedSources published;
    published.server.serve(published.voiceActivity, voiceActivityBytes(), Serving::cutOnce);
    published.server.serve(published.voiceModel, checkpointBytes(), Serving::cutOnce);
    auto sources = published.sources();
    sources.voiceModelSha256 = digest(checkpointBytes());
    test::TemporaryFolder folder;
    const SpeechModelDownload download(SpeechModelFiles(folder.path() / "Models", sources));
    std::vector<double> fractions;
    download.fetchToolkitModel(ToolkitModel::voiceActivity, {}, [&](double f) { fractions.push_back(f); });
    EXPECT_EQ(fileBytes(download.files().toolkitModelPath(ToolkitModel::voiceActivity)), voiceActivityBytes());
    // After the cut the kept half has to be counted in: progress goes on from about 0.5. Starting
    // again from zero would break the order.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end())) << "progress went back at the resumption";
    download.fetchVoiceModel(download.files().voiceModelFolder());
    EXPECT_NO_THROW(ReDimNet::load(download.files().voiceModelFolder()));
    const auto fetched = published.server.fetched();
    // Two requests within one fetch call: the one that was cut and the one that took it up. One
    // would mean the cut did not happen, three that a further attempt was needed.
    EXPECT_EQ(std::count(fetched.begin(), fetched.end(), published.voiceActivity), 2);
    EXPECT_EQ(std::count(fetched.begin(), fetched.end(), published.voiceModel), 2);
}

// A fetch that fails cut off keeps what it received, and the next one asks only for the rest; kept bytes that
// do not belong to the file make a whole that fails the digest, which is let go, so the fetch after starts over.
TEST(SpeechModelDownload, aCutFetchIsTakenUpByTheNextAndAWrongStartIsNeverKept) {
    PublishedSources published;
    const std::string& bytes = voiceActivityBytes();
    published.server.serve(published.voiceActivity, bytes, Serving::cutShort);
    test::TemporaryFolder folder;
    const SpeechModelDownload download(SpeechModelFiles(folder.path() / "Models", published.sources()));
    const fs::path path = download.files().toolkitModelPath(ToolkitModel::voiceActivity);
    // The unfinished piece lies beside the final file under a hidden name: "model.onnx" would have
    // ".model.onnx.part". The test spells the name out because it both inspects the piece and
    // plants one.
    const fs::path part = path.parent_path() / ("." + path.filename().string() + ".part");
    // Turns a fetch into a value: nullopt for success, otherwise the reason for the failure. The
    // steps below can then be compared one by one, and the same call is repeated against changing
    // server and disk contents.
    const auto fetch = [&]() -> std::optional<ModelDownloadError::Reason> {
        try {
            download.fetchToolkitModel(ToolkitModel::voiceActivity, {});
            return std::nullopt;
        } catch (const ModelDownloadError& error) {
            return error.reason();
        }
    };

    EXPECT_EQ(fetch(), ModelDownloadError::Reason::connection);
    EXPECT_FALSE(fs::exists(path));
    ASSERT_TRUE(fs::exists(part));
    EXPECT_EQ(fileBytes(part), bytes.substr(0, bytes.size() / 2));
    // The mask drops special bits such as set-user-ID, leaving the plain permissions, which have
    // to be read and write for the owner and nothing for others.
    EXPECT_EQ(fs::status(part).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    published.server.serve(published.voiceActivity, bytes);
    const std::size_t before = published.server.fetched().size();
    EXPECT_EQ(fetch(), std::nullopt);
    EXPECT_EQ(fileBytes(path), bytes);
    EXPECT_FALSE(fs::exists(part));
    // fetchedFrom() runs parallel to fetched() and holds the byte at which a request began. The
    // old count is thus the index of the first new request, and at() throws if there was none.
    EXPECT_EQ(published.server.fetchedFrom().at(before), bytes.size() / 2) << "the kept half was fetched again";

    // Kept bytes of another file: the whole fails its digest and nothing of it stays; then a fetch starts over.
    fs::remove(path);
    // The planted third is the wrong content but a plausible length: with 9 bytes, 3 are 'x' and
    // the fetch asks for the other 6. The joined file has the right size, so it takes the digest
    // to find it out, and the reason is damaged and not connection.
    AtomicFile::write(part, std::string(bytes.size() / 3, 'x'));
    EXPECT_EQ(fetch(), ModelDownloadError::Reason::damaged);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(part));
    for (const auto& entry : fs::directory_iterator(path.parent_path()))
        ADD_FAILURE() << "left behind: " << entry.path();
    EXPECT_EQ(fetch(), std::nullopt);
    EXPECT_EQ(fileBytes(path), bytes);
    EXPECT_EQ(published.server.fetchedFrom().back(), 0u);
}

// Certificates are verified: a server whose certificate nothing vouches for sends nothing, and keeps nothing.
TEST(SpeechModelDownload, aServerWhoseCertificateIsNotTrustedIsNotDownloadedFrom) {
    // No TrustedCertificate is made here, which is the one difference from the servers in Hub and
    // PublishedSources that matters.
    test::LoopbackHttpServer server(test::LoopbackHttpServer::Transport::tls);
    SpeechModelFiles::Sources sources;
    sources.hub = server.address();
    sources.codeHost = server.address();
    test::TemporaryFolder folder;
    const SpeechModelDownload download(SpeechModelFiles(folder.path() / "Models", sources));
    try {
        download.fetchToolkitModel(ToolkitModel::voiceActivity, {});
        FAIL() << "downloaded from a server whose certificate is not trusted";
    } catch (const ModelDownloadError& error) {
        EXPECT_EQ(error.code(), ModelDownloadError::Code::failed);
        EXPECT_EQ(error.reason(), ModelDownloadError::Reason::connection);
    }
    // The connection has to end in the TLS handshake, before a request is sent. An entry here
    // would mean the client had spoken to a server it could not verify.
    EXPECT_TRUE(server.fetched().empty());
    EXPECT_FALSE(fs::exists(download.files().toolkitModelPath(ToolkitModel::voiceActivity)));
}

TEST(SpeechModelDownload, refusesAHubThatIsNotHTTPS) {
    test::TemporaryFolder folder;
    // The third address merely begins like the loopback one but is an ordinary host name, so
    // comparing a prefix would not be enough. The empty string stands for a setting left blank.
    for (const char* hub : {"http://example.com", "ftp://127.0.0.1", "http://127.0.0.1.example.com", ""}) {
        SpeechModelFiles::Sources sources;
        sources.hub = hub;
        sources.owner = "owner";
        SpeechModelDownload download(SpeechModelFiles(folder.path(), sources));
        try {
            download.downloadModels({}, {});
            FAIL() << hub;
        } catch (const ModelDownloadError& error) {
            // invalidSetting sets the refusal apart from a network error, which gives failed. The
            // address itself has to be turned down, not just prove unreachable.
            EXPECT_EQ(error.code(), ModelDownloadError::Code::invalidSetting) << hub;
        }
    }
}

// A checkpoint already at its path is held to the pinned digest as a download is: the published file is
// converted without a fetch, anything else (a cut or planted file) is let go and the published one fetched.
TEST(SpeechModelDownload, aCheckpointFoundOnDiskIsConvertedOnlyWithThePinnedDigest) {
    struct Case {
        const char* label;
        std::string onDisk;
        long fetches;
    };
    const std::string published = checkpointBytes();
    // The number is how many requests for the checkpoint the case may cost: none when the digest
    // already matches, and exactly one otherwise.
    for (const Case& c : {Case{"the published file", published, 0},
                          Case{"a planted file", fileBytes(test::numpyOutput("redimnet_checkpoints", "Diarization") /
                                                           "os-system.pt"),
                               1},
                          Case{"a cut file", published.substr(0, published.size() / 2), 1}}) {
        SCOPED_TRACE(c.label);
        PublishedSources server;
        server.server.serve(server.voiceModel, published);
        auto sources = server.sources();
        sources.voiceModelSha256 = digest(published);
        test::TemporaryFolder folder;
        const SpeechModelDownload download(SpeechModelFiles(folder.path() / "Models", sources));
        const fs::path checkpoint = download.files().voiceModelCheckpointPath();
        fs::create_directories(checkpoint.parent_path());
        AtomicFile::write(checkpoint, c.onDisk);

        download.fetchVoiceModel(download.files().voiceModelFolder());
        // The folder has to load in all three cases, so the file's origin shows only in the
        // request count below.
        EXPECT_NO_THROW(ReDimNet::load(download.files().voiceModelFolder()));
        const auto fetched = server.server.fetched();
        EXPECT_EQ(std::count(fetched.begin(), fetched.end(), server.voiceModel), c.fetches);
    }
}

} // namespace
} // namespace corvanel
