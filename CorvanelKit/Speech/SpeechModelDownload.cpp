/*
 * Fetches model files over HTTP into the models folder and opens the voice-activity model from
 * there. Repositories are fetched file by file, skipping what is present; pinned files go through
 * a temporary name and, if they have a digest, a check before they get their final one. What is
 * already on disk decides what is still fetched, so a repeated call goes on from there. HTTP
 * failures become ModelDownloadError, with a requested stop reported as cancellation before any
 * other cause. Preparing insists on the speech and aligner models but tolerates a failure with the
 * voice-activity model.
 */
#include "CorvanelKit/Speech/SpeechModelDownload.h"

#include "CorvanelKit/Inference/ModelJson.h"
#include "CorvanelCore/Foundation/AppPaths.h"
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Logging/Log.h"
#include "CorvanelKit/Diarization/ReDimNetCheckpoint.h"
#include "CorvanelKit/Speech/DownloadThrottle.h"
#include "CorvanelKit/Speech/ModelDownloadError.h"
#include "CorvanelKit/VoiceActivity/VoiceActivityDetector.h"
#include "CorvanelKit/VoiceActivity/VoiceActivityNetwork.h"
#include "Platform/Crypto/Sha256.h"
#include "Platform/Http/HttpClient.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using platform::HttpClient;
using platform::HttpError;

// A file name of one repository folder: one level, nothing that climbs out of it.
bool isPlainFileName(const std::string& name) {
    // An empty name or "." would stand for the folder itself. The backslash is refused because it
    // separates folders on Windows, and a null character because it would end the name early in a
    // system call.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// The error_code overload does not throw: a path that cannot be examined counts as absent.
bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

[[noreturn]] void rethrow(const HttpError& error, const std::stop_token& stop,
                          std::optional<ModelDownloadError::Model> model = std::nullopt) {
    // Tested first because a stopped transfer may surface as some other error, which would then be
    // shown as a failure.
    if (stop.stop_requested() || error.code() == HttpError::Code::cancelled)
        throw ModelDownloadError(ModelDownloadError::Code::cancelled, "The download was cancelled.",
                                 ModelDownloadError::Reason::other, model);
    using Reason = ModelDownloadError::Reason;
    // Has a code of its own, so that callers can tell a file that is not there from a transfer
    // that failed.
    if (error.code() == HttpError::Code::notFound)
        throw ModelDownloadError(ModelDownloadError::Code::missingFile, error.what(), Reason::refused, model);
    Reason reason = Reason::other;
    switch (error.code()) {
    case HttpError::Code::transport: reason = Reason::connection; break;
    case HttpError::Code::status: reason = Reason::refused; break;
    case HttpError::Code::file:
        // A full disk and an exhausted quota are the same to the user; other file errors keep the
        // general reason.
        if (error.posixCode() == ENOSPC || error.posixCode() == EDQUOT)
            reason = Reason::noSpace;
        break;
    // Both have already left above; they are listed so that the switch names them too.
    case HttpError::Code::cancelled:
    case HttpError::Code::notFound: break;
    }
    throw ModelDownloadError(ModelDownloadError::Code::failed, error.what(), reason, model);
}

std::string sha256Hex(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    platform::Sha256 hasher;
    std::vector<char> buffer(1 << 16);
    // The last read usually comes up short and ends the loop, but its bytes still count through
    // gcount: 70,000 bytes are hashed as 65,536 and then 4,464. A file that cannot be opened gives
    // the digest of no data, not an error.
    while (in) {
        in.read(buffer.data(), std::streamsize(buffer.size()));
        hasher.update({reinterpret_cast<const std::uint8_t*>(buffer.data()), std::size_t(in.gcount())});
    }
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t b : hasher.finish()) {
        // High half first, so the byte 0xA7 becomes "a7". Digests are compared as text, so pinned
        // ones must be in lower case as well.
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// One published file into `destination`: fetched under a name of its own, checked against its SHA-256 when
// it has one, and only then renamed into place, so that what lies under the final name is the file. A
// failure is logged here, once, naming the file and its source; the error carries which model it was.
// With a digest, what a cut or stopped fetch received is kept beside it, and the next fetch asks only for
// the rest: the digest of the whole then proves the kept bytes, and a whole that fails it is let go.
void fetchPinned(const SpeechModelFiles::PinnedFile& file, const fs::path& destination,
                 ModelDownloadError::Model model, const HttpClient::Progress& progress, const std::stop_token& stop) {
    AppPaths::createPrivateDirectories(destination.parent_path());
    // Lies in the same folder as the destination, so that the final rename stays within one file
    // system.
    const fs::path unverified = destination.parent_path() / (destination.filename().string() + ".unverified");
    try {
        // Without a digest nothing could prove bytes kept from an earlier attempt, so such a file
        // is fetched whole.
        if (file.sha256.empty())
            HttpClient::download(file.url, unverified, progress, stop);
        else
            HttpClient::downloadKeepingPart(
                file.url, unverified, destination.parent_path() / ("." + destination.filename().string() + ".part"),
                progress, stop);
    } catch (const HttpError& error) {
        // A cancelled fetch is no fault and leaves no error in the log.
        if (!stop.stop_requested() && error.code() != HttpError::Code::cancelled)
            Log::transcription().error("models: " + file.description + " could not be fetched from " + file.url +
                                       ": " + error.what());
        rethrow(error, stop, model);
    }
    if (!file.sha256.empty()) {
        const std::string digest = sha256Hex(unverified);
        if (digest != file.sha256) {
            // A failed removal is ignored, so that it does not hide the damage being reported.
            std::error_code ignored;
            fs::remove(unverified, ignored);
            const std::string what = file.description + ": the download's SHA-256 is " + digest +
                                     ", not the published file's " + file.sha256;
            Log::transcription().error("models: " + what + "; not kept");
            throw ModelDownloadError(ModelDownloadError::Code::failed, what, ModelDownloadError::Reason::damaged, model);
        }
    }
    // Reached only if the digest matched or none was given. An existing file of that name is
    // replaced, and a failed rename throws a filesystem error, not a ModelDownloadError.
    fs::rename(unverified, destination);
}

// For the gaps between requests, where no HTTP call would notice the stop. It throws the same
// error as a cancelled transfer.
void checkCancelled(const std::stop_token& stop) {
    if (stop.stop_requested())
        throw ModelDownloadError(ModelDownloadError::Code::cancelled, "The download was cancelled.");
}

// The hub is a setting: only HTTPS reaches it, except a server on this machine.
std::string checkedHub(std::string hub) {
    if (!SpeechModelFiles::isValidHub(hub))
        throw ModelDownloadError(ModelDownloadError::Code::invalidSetting,
                                 "speech models: the hub \"" + hub + "\" is not an HTTPS address");
    // fileURL adds a slash of its own, so all trailing ones go. The setting is checked as it was
    // written, before this trimming.
    while (!hub.empty() && hub.back() == '/')
        hub.pop_back();
    return hub;
}

} // namespace

SpeechModelDownload::SpeechModelDownload(SpeechModelFiles files) : files_(std::move(files)) {}

// The hub is checked for each address built, so an unusable setting throws before a request is
// made.
std::string SpeechModelDownload::fileURL(const SpeechModelFiles::Repository& repository, const std::string& file) const {
    return checkedHub(files_.sources().hub) + "/" + repository.owner + "/" + repository.name + "/resolve/main/" + file;
}

// Works out the file names, then the missing ones, then their sizes, and only then downloads the
// weights. A file already present is not asked for again, so a run broken off between files goes
// on with the next one.
void SpeechModelDownload::downloadRepository(const SpeechModelFiles::Repository& repository,
                                             const std::vector<std::string>& requiredFiles,
                                             const std::function<void(double)>& progress, std::stop_token stop) const {
    auto report = [&](double x) {
        if (progress)
            progress(x);
    };
    // Checked before the folder is created, because owner and name become part of both the local
    // path and the address.
    if (!SpeechModelFiles::isValidRepositoryPart(repository.owner) ||
        !SpeechModelFiles::isValidRepositoryPart(repository.name))
        throw ModelDownloadError(ModelDownloadError::Code::invalidSetting,
                                 "speech models: \"" + repository.identifier() + "\" is not a repository identifier");
    fs::path folder = files_.modelFolder(repository);
    AppPaths::createPrivateDirectories(folder);

    std::vector<std::string> names;
    try {
        // Large repositories come as an index and shards; the others as one weight file.
        fs::path indexPath = folder / "model.safetensors.index.json";
        if (!present(indexPath)) {
            try {
                HttpClient::download(fileURL(repository, indexPath.filename()), indexPath, {}, stop);
            } catch (const HttpError& error) {
                // Not found is an ordinary answer here: the repository has a single weight file.
                // Anything else goes on to the outer handler, which translates it.
                if (error.code() != HttpError::Code::notFound)
                    throw;
            }
        }
        // Asked again because the download above may just have put the index there.
        if (present(indexPath)) {
            auto index = ModelJson::parseFile(indexPath);
            if (index.is_discarded() || !index.is_object() || !index.contains("weight_map") ||
                !index["weight_map"].is_object())
                throw ModelDownloadError(ModelDownloadError::Code::failed,
                                         "speech models: the shard index of " + repository.identifier() +
                                             " cannot be read",
                                         ModelDownloadError::Reason::damaged);
            // The map leads from tensors to shards, so one shard is usually named many times;
            // repeats are dropped when the missing files are gathered.
            for (const auto& shard : index["weight_map"]) {
                // These names come out of a downloaded file and are joined to a local folder, so
                // each must be a plain name in it.
                if (!shard.is_string() || !isPlainFileName(shard.get<std::string>()))
                    throw ModelDownloadError(ModelDownloadError::Code::failed,
                                             "speech models: the shard index of " + repository.identifier() +
                                                 " names a file outside its folder",
                                             ModelDownloadError::Reason::damaged);
                names.push_back(shard.get<std::string>());
            }
        } else {
            names.push_back("model.safetensors");
        }
        names.push_back("config.json");
        names.insert(names.end(), requiredFiles.begin(), requiredFiles.end());

        std::vector<std::string> missing;
        // Keeps the first mention of each absent file. Tensors in shards a, a and b leave the two
        // names a and b.
        for (const auto& name : names)
            if (isPlainFileName(name) && !present(folder / name) &&
                std::find(missing.begin(), missing.end(), name) == missing.end())
                missing.push_back(name);

        // Sizes first, so that the fraction grows with the bytes of the whole repository.
        std::vector<int64_t> sizes;
        int64_t total = 0;
        for (const auto& name : missing) {
            // A size the server does not tell counts as 0. It stays in the list, because sizes and
            // missing share their indices.
            int64_t size = HttpClient::contentLength(fileURL(repository, name), stop).value_or(0);
            sizes.push_back(size);
            total += size;
        }
        report(0);
        int64_t done = 0;
        for (std::size_t i = 0; i < missing.size(); ++i) {
            checkCancelled(stop);
            HttpClient::download(
                fileURL(repository, missing[i]), folder / missing[i],
                [&](int64_t received, int64_t) {
                    // With sizes of 300 and 100, 50 bytes into the second file give (300 + 50) /
                    // 400 = 0.875. Capping at the announced size keeps a file from counting for
                    // more than its share. If no size is known, only 0 and 1 are reported.
                    if (total > 0)
                        report(std::min(1.0, static_cast<double>(done + std::min(received, sizes[i])) / total));
                },
                stop);
            // Adds the announced size and not the bytes received, so that the sum stays in step
            // with the total.
            done += sizes[i];
        }
        report(1);
    } catch (const HttpError& error) {
        rethrow(error, stop);
    }
}

// Fetches the two repositories one after the other and joins their fractions into one, weighted by
// the byte counts in SpeechModelFiles. If speech took 3 of 4 parts, an aligner half done would
// give (3 + 0.5) / 4 = 0.875.
void SpeechModelDownload::downloadModels(const std::function<void(double)>& progress, std::stop_token stop) const {
    // The callbacks below hold it by reference, which works because both downloads finish before
    // this function returns.
    DownloadThrottle throttle(progress);
    const double whole = static_cast<double>(SpeechModelFiles::downloadBytes);
    auto speech = files_.speechRepository();
    auto aligner = files_.alignerRepository();
    AppPaths::createPrivateDirectories(files_.modelFolder(speech));
    AppPaths::createPrivateDirectories(files_.modelFolder(aligner));

    downloadRepository(speech, SpeechModelFiles::speechModelFiles(),
                       [&](double x) { throttle.update(x * SpeechModelFiles::speechModelBytes / whole); }, stop);
    checkCancelled(stop);
    downloadRepository(aligner, SpeechModelFiles::alignerFiles(),
                       [&](double x) {
                           throttle.update((SpeechModelFiles::speechModelBytes + x * SpeechModelFiles::alignerBytes) /
                                           whole);
                       },
                       stop);
    // Ends on exactly 1, whatever the weights and their rounding gave before.
    throttle.update(1);
}

void SpeechModelDownload::prepareModels(const std::function<void(double)>& progress, std::stop_token stop) const {
    if (!files_.modelsOnDisk()) {
        auto log = Log::transcription();
        log.notice("qwen: downloading " + files_.speechRepository().identifier() + " and " +
                   files_.alignerRepository().identifier());
        try {
            downloadModels(progress, stop);
        } catch (const Error&) {
            // If a stop was requested, the failure is reported as cancellation whatever form it
            // took; otherwise the original error goes on unchanged.
            checkCancelled(stop);
            throw;
        }
        log.notice("qwen: downloaded the models");
    }
    if (files_.isModelDownloaded(SpeechModelFiles::ToolkitModel::voiceActivity))
        return;
    try {
        // The returned detector is dropped; what matters here is the file left on disk. The
        // handler below also takes a stop during this fetch, so the function then returns
        // normally.
        fetchVoiceActivityModel(stop);
    } catch (const std::exception&) {
        // Live captions and the other users of the voice-activity model fetch it again and report their
        // own failure.
    }
}

namespace {

// Bytes as a fraction of the announced size, else of the pinned size.
HttpClient::Progress fraction(const std::function<void(double)>& progress, std::int64_t pinnedBytes) {
    // Passing on an empty function spares the client from calling a wrapper around nothing.
    if (!progress)
        return {};
    // Copies the callback, because the returned function outlives the reference it was given.
    return [progress, pinnedBytes](std::int64_t received, std::int64_t total) {
        // 50 bytes of an announced 200 give 0.25. If neither size is known nothing is reported,
        // and the cap covers a file larger than its pinned size.
        const std::int64_t whole = total > 0 ? total : pinnedBytes;
        if (whole > 0)
            progress(std::min(1.0, double(received) / double(whole)));
    };
}

} // namespace

// Returns at once, without any progress, when the model is on disk.
void SpeechModelDownload::fetchToolkitModel(SpeechModelFiles::ToolkitModel model, std::stop_token stop,
                                            const std::function<void(double)>& progress) const {
    if (files_.isModelDownloaded(model))
        return;
    const auto source = files_.toolkitSource(model);
    // Any model other than voice activity is reported as speaker segmentation, so a further kind
    // would need a case of its own here.
    fetchPinned(source, files_.toolkitModelPath(model),
                model == SpeechModelFiles::ToolkitModel::voiceActivity ? ModelDownloadError::Model::voiceActivity
                                                                       : ModelDownloadError::Model::speakerSegmentation,
                fraction(progress, source.bytes), stop);
}

// Downloads a checkpoint and converts it into a folder, whose existence alone then marks the model
// as done.
void SpeechModelDownload::fetchVoiceModel(const fs::path& folder, std::stop_token stop,
                                          const std::function<void(double)>& progress) const {
    if (present(folder))
        return;
    const fs::path checkpoint = files_.voiceModelCheckpointPath();
    const auto source = files_.voiceModelSource();
    // A checkpoint left by an earlier run is trusted no more than a download: it may have been put there, or
    // cut short, by anything. One that is not the published file is let go and fetched again.
    if (present(checkpoint) && !source.sha256.empty()) {
        const std::string digest = sha256Hex(checkpoint);
        if (digest != source.sha256) {
            Log::transcription().error("models: the " + source.description + " found on disk has the SHA-256 " +
                                       digest + ", not the published file's " + source.sha256 +
                                       "; fetched again");
            std::error_code ignored;
            fs::remove(checkpoint, ignored);
        }
    }
    // Tested anew, because the check above may have removed the file.
    if (!present(checkpoint))
        fetchPinned(source, checkpoint, ModelDownloadError::Model::voiceEmbedding, fraction(progress, source.bytes),
                    stop);
    // The conversion is not given the stop token, so this is the last point at which a stop takes
    // effect.
    checkCancelled(stop);
    try {
        ReDimNetCheckpoint::convert(checkpoint, folder);
    } catch (const std::exception& error) {
        // The checkpoint stays, so that the failure can be looked into; it is not fetched again.
        Log::transcription().error(std::string("models: the voice model could not be converted: ") + error.what());
        throw;
    }
    Log::transcription().notice("models: converted the voice model");
    std::error_code ignored;
    // Must come after the conversion: until the folder is complete, the checkpoint is the only
    // copy of the model.
    fs::remove(checkpoint, ignored); // the folder holds all of it now
}

// Fetches the model if needed and opens it, so the first call may take as long as a download. A
// name that does not match the file's is answered like a missing file.
OnnxWeights SpeechModelDownload::loadDownloadedModel(const std::string& modelName,
                                                     SpeechModelFiles::ToolkitModel repository, ComputeUnits,
                                                     std::stop_token stop) const {
    fetchToolkitModel(repository, stop);
    // Each of these repositories holds one model; any other name is not there.
    const fs::path path = files_.toolkitModelPath(repository);
    if (modelName != path.filename().string())
        throw FileError(FileError::Code::noSuchFile, ENOENT, {});
    return OnnxWeights::open(path);
}

// Throws if the fetch or the opening of the weights fails; prepareModels tolerates that, other
// callers have to handle it.
std::shared_ptr<VoiceActivityDetector> SpeechModelDownload::fetchVoiceActivityModel(std::stop_token stop) const {
    auto weights = loadDownloadedModel(std::string(SpeechModelFiles::voiceActivityFile),
                                       SpeechModelFiles::ToolkitModel::voiceActivity,
                                       VoiceActivityDetector::defaultComputeUnits, stop);
    return VoiceActivityDetector::withNetwork(std::make_shared<const VoiceActivityNetwork>(weights));
}

} // namespace corvanel
