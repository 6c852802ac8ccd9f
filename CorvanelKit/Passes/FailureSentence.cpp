#include "CorvanelKit/Passes/FailureSentence.h"

#include "CorvanelCore/Foundation/Error.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Speech/ModelDownloadError.h"

namespace corvanel::FailureSentence {

namespace {

constexpr const char* waitsForDownload = "your recording is safe and will be transcribed once the download works.";

std::string connectionSentence() {
    return std::string("Corvanel couldn't download the speech model. Check the connection; ") + waitsForDownload;
}

} // namespace

std::optional<std::string> ofSpeechModel(const std::exception_ptr& failure) {
    if (!failure)
        return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const ModelDownloadError& error) {
        using Reason = ModelDownloadError::Reason;
        if (error.model() && *error.model() != ModelDownloadError::Model::speechModels)
            return std::nullopt;
        if (error.code() == ModelDownloadError::Code::invalidSetting)
            return std::string("The speech model's download address in Settings can't be used. Correct it; ") + waitsForDownload;
        switch (error.reason()) {
        case Reason::connection: return connectionSentence();
        case Reason::refused:
            return std::string("The model server refused to send the speech model. Try again later; ") + waitsForDownload;
        case Reason::noSpace:
            return std::string("There isn't enough space on the disk for the speech model. Free some space; ") +
                   waitsForDownload;
        case Reason::damaged:
            return std::string("The speech model arrived damaged. Try the download again; ") + waitsForDownload;
        case Reason::other: break;
        }
        return connectionSentence();
    } catch (const InferenceError& error) {
        // The files are on disk but do not load: downloading again would not mend them, removing them does.
        if (error.code() == InferenceError::Code::invalidArgument || error.code() == InferenceError::Code::backendFailure)
            return std::nullopt;
        return std::string("The speech model on this computer is damaged, so this recording couldn't be "
                           "transcribed. Your recording is safe; remove the speech models in Settings to download "
                           "them again.");
    } catch (const FileError& error) {
        if (error.code() == FileError::Code::outOfSpace)
            return std::string("There isn't enough space on the disk for the speech model. Free some space; ") +
                   waitsForDownload;
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

std::string ofSpeakerModels(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ModelDownloadError& error) {
        using Model = ModelDownloadError::Model;
        const std::string retries = " It tries again with the next recording.";
        switch (error.model().value_or(Model::speakerSegmentation)) {
        case Model::voiceEmbedding:
            return "Corvanel couldn't download its voice model, so voices aren't told apart or recognized yet." +
                   retries;
        case Model::voiceActivity:
            return "Corvanel couldn't download its speech detection model, so voices aren't told apart yet." +
                   retries;
        case Model::speakerSegmentation:
        case Model::speechModels:
            break;
        }
        return "Corvanel couldn't download its speaker model, so voices aren't told apart yet." + retries;
    } catch (const FileError& error) {
        if (error.code() == FileError::Code::outOfSpace)
            return "There isn't enough space on the disk for the speaker models, so voices aren't told apart yet. "
                   "Free some space; Corvanel tries again with the next recording.";
        return "Corvanel couldn't read its speaker models, so voices aren't told apart this time; the details are "
               "in the debug log.";
    } catch (const Error& error) {
        return error.message();
    } catch (...) {
        return "Corvanel couldn't tell the voices apart this time; the details are in the debug log.";
    }
}

std::string ofPass(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const FileError& error) {
        if (error.code() == FileError::Code::outOfSpace)
            return "There isn't enough space on the disk to finish processing this recording. Free some space; "
                   "your recording is safe and can be processed again.";
        return error.message();
    } catch (const ModelDownloadError&) {
        return ofSpeechModel(failure).value_or(ofSpeakerModels(failure));
    } catch (const InferenceError& error) {
        return ofSpeechModel(failure).value_or(error.message());
    } catch (const Error& error) {
        return error.message();
    } catch (...) {
        return "Something went wrong that Corvanel couldn't name; the details are in the debug log.";
    }
}

} // namespace corvanel::FailureSentence
