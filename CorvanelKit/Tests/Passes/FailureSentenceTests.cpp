/*
 * Checks how FailureSentence turns a caught exception into the sentence a person reads.
 * ofSpeechModel answers for the speech model and gives no value for a failure that is not about
 * it, while ofPass and ofSpeakerModels give a sentence in each case tried here. Some exceptions
 * come from real downloads that fail against this machine, the others are built in place with a
 * text that holds an address. Whole sentences are compared, so any piece of that text that leaked
 * through would fail the test.
 */
#include "CorvanelKit/Passes/FailureSentence.h"

#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Speech/ModelDownloadError.h"
#include "CorvanelKit/Speech/SpeechModelDownload.h"
#include "Platform/Http/HttpError.h"
#include "Platform/Tests/Http/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace corvanel {
namespace {

// The sentences below are built from this ending. It has to stay above them, because constants at
// namespace scope in one file are initialized in the order they are defined.
const std::string waitsForDownload = "your recording is safe and will be transcribed once the download works.";
const std::string connection =
    "Corvanel couldn't download the speech model. Check the connection; " + waitsForDownload;
const std::string refused = "The model server refused to send the speech model. Try again later; " + waitsForDownload;

// What the download of the speech models throws from a hub at `hub`.
std::exception_ptr downloadFrom(const std::string& hub) {
    // The folder is made before the try block, so it is still there while the download runs and
    // fails. The returned pointer keeps the exception alive after the locals of this function are
    // gone.
    test::TemporaryFolder folder;
    SpeechModelFiles::Sources sources;
    sources.hub = hub;
    sources.owner = "owner";
    try {
        SpeechModelDownload(SpeechModelFiles(folder.path() / "Models", sources)).downloadModels({}, {});
    } catch (...) {
        return std::current_exception();
    }
    // A download that succeeds gives a null pointer. Callers assert on it before they pass it on,
    // so no null reaches FailureSentence.
    return nullptr;
}

TEST(FailureSentence, AFailedDownloadIsToldByWhatStoodInTheWayNeverByTheTransfersText) {
    test::LoopbackHttpServer empty; // answers every file with "not found"
    // The test counts on no server answering at this port, so the transfer fails before any reply.
    // The next download does reach a server and is turned down by it, which has to lead to a
    // different sentence.
    const std::exception_ptr offline = downloadFrom("http://127.0.0.1:9/");
    const std::exception_ptr missing = downloadFrom(empty.address() + "/");
    ASSERT_TRUE(offline);
    ASSERT_TRUE(missing);
    EXPECT_EQ(FailureSentence::ofSpeechModel(offline), connection);
    EXPECT_EQ(FailureSentence::ofSpeechModel(missing), refused);

    using Reason = ModelDownloadError::Reason;
    // Code and text are the same for each failure made here, so only the reason can select the
    // sentence.
    const auto download = [](Reason reason) {
        return std::make_exception_ptr(ModelDownloadError(ModelDownloadError::Code::failed, "http: https://hub/x", reason));
    };
    // `shown` is optional because ofSpeechModel may decline: std::nullopt stands for a failure
    // that is not the speech model's, which the caller has to word otherwise.
    struct Row {
        const char* name;
        std::exception_ptr failure;
        std::optional<std::string> shown;
    };
    // For weights already on disk that do not load. Trying again would not help here, so the
    // sentence asks for the models to be removed; an index that arrives damaged (Reason::damaged)
    // asks for another download instead.
    const std::string damaged = "The speech model on this computer is damaged, so this recording couldn't be "
                                "transcribed. Your recording is safe; remove the speech models in Settings to "
                                "download them again.";
    // Two rows expect this sentence: a full disk is told the same way whether the download reports
    // it as a reason or the file layer throws it as a FileError.
    const std::string noSpace = "There isn't enough space on the disk for the speech model. Free some space; " +
                                waitsForDownload;
    for (const Row& row : {
             Row{"the disk filled", download(Reason::noSpace), noSpace},
             Row{"the models folder could not be made on a full disk",
                 std::make_exception_ptr(FileError(FileError::Code::outOfSpace, ENOSPC, "/models")), noSpace},
             Row{"an index that does not read", download(Reason::damaged),
                 "The speech model arrived damaged. Try the download again; " + waitsForDownload},
             Row{"weights on disk that do not load",
                 std::make_exception_ptr(InferenceError(InferenceError::Code::damagedFile, "model.safetensors: header")),
                 damaged},
             Row{"an unusable hub setting",
                 std::make_exception_ptr(ModelDownloadError(ModelDownloadError::Code::invalidSetting, "hub \"ftp://x\"")),
                 "The speech model's download address in Settings can't be used. Correct it; " + waitsForDownload},
             Row{"not the speech model's", std::make_exception_ptr(std::runtime_error("boom")), std::nullopt},
         }) {
        SCOPED_TRACE(row.name);
        // The result compares equal to a text only when it holds a value, and to std::nullopt only
        // when it holds none, so one check covers both kinds of row.
        EXPECT_EQ(FailureSentence::ofSpeechModel(row.failure), row.shown);
    }
}

// The type of the exception decides whether its text may be shown: the message of an Error passes
// through word for word, while that of an HttpError is replaced.
TEST(FailureSentence, APassFailureIsOursOrSaysOnlyThatItFailed) {
    struct Row {
        const char* name;
        std::exception_ptr failure;
        std::string shown;
    };
    const std::string unnamed = "Something went wrong that Corvanel couldn't name; the details are in the debug log.";
    // A download failure gets the very sentence ofSpeechModel gives it. A full disk does not: the
    // same FileError code there speaks of the download, and here of a recording that can be
    // processed again.
    for (const Row& row : {
             Row{"our own error", std::make_exception_ptr(Error("There is no recorded audio to play.")),
                 "There is no recorded audio to play."},
             Row{"a library's text with an address",
                 std::make_exception_ptr(platform::HttpError(platform::HttpError::Code::transport,
                                                             "http: https://hub/x: Could not resolve host")),
                 unnamed},
             Row{"a download's text",
                 std::make_exception_ptr(ModelDownloadError(ModelDownloadError::Code::failed, "http: https://hub/x",
                                                            ModelDownloadError::Reason::connection)),
                 connection},
             Row{"a full disk while saving",
                 std::make_exception_ptr(FileError(FileError::Code::outOfSpace, ENOSPC, "/library/transcript.json")),
                 "There isn't enough space on the disk to finish processing this recording. Free some space; your "
                 "recording is safe and can be processed again."},
         }) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FailureSentence::ofPass(row.failure), row.shown);
    }
}

// The pass goes on without the speaker models: the sentence names the model and what is missing for now,
// never the address it came from or the transfer's text.
TEST(FailureSentence, ASpeakerModelFailureNamesTheModelAndWhatStillWorks) {
    test::TemporaryFolder folder;
    SpeechModelFiles::Sources sources;
    sources.hub = "http://127.0.0.1:9/";
    // Stays null if the fetch succeeds, and the assertion below then ends the test before the rows
    // use it.
    std::exception_ptr offline;
    try {
        SpeechModelDownload(SpeechModelFiles(folder.path() / "Models", sources))
            .fetchToolkitModel(SpeechModelFiles::ToolkitModel::speakerSegmentation, {});
    } catch (...) {
        offline = std::current_exception();
    }
    ASSERT_TRUE(offline);

    using Model = ModelDownloadError::Model;
    // Code, reason and text stay fixed, so the model alone accounts for the differences between
    // the sentences: its name, and whether recognizing voices is also said to be on hold.
    const auto download = [](Model model) {
        return std::make_exception_ptr(ModelDownloadError(ModelDownloadError::Code::failed, "http: https://hub/x",
                                                          ModelDownloadError::Reason::connection, model));
    };
    // Used for the real offline failure twice, once through ofSpeakerModels and once through
    // ofPass at the end, which have to agree on it.
    const std::string segmentation = "Corvanel couldn't download its speaker model, so voices aren't told apart "
                                     "yet. It tries again with the next recording.";
    struct Row {
        const char* name;
        std::exception_ptr failure;
        std::string shown;
    };
    for (const Row& row : {
             Row{"the segmentation model, offline", offline, segmentation},
             Row{"the voice model", download(Model::voiceEmbedding),
                 "Corvanel couldn't download its voice model, so voices aren't told apart or recognized yet. It "
                 "tries again with the next recording."},
             Row{"the speech detection model", download(Model::voiceActivity),
                 "Corvanel couldn't download its speech detection model, so voices aren't told apart yet. It tries "
                 "again with the next recording."},
             Row{"a file of ours that does not load",
                 std::make_exception_ptr(InferenceError(InferenceError::Code::wrongTensor,
                                                        "segmentation model: tensor \"x\" is missing")),
                 "segmentation model: tensor \"x\" is missing"},
             Row{"a library's text with an address",
                 std::make_exception_ptr(platform::HttpError(platform::HttpError::Code::transport,
                                                             "http: https://hub/x: Could not resolve host")),
                 "Corvanel couldn't tell the voices apart this time; the details are in the debug log."},
         }) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FailureSentence::ofSpeakerModels(row.failure), row.shown);
    }
    // Where a pass fails on it, the speech model's sentence is not the one.
    EXPECT_EQ(FailureSentence::ofPass(offline), segmentation);
}

} // namespace
} // namespace corvanel
