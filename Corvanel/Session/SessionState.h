#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/Error.h"
#include "CorvanelCore/Model/Meeting.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanel {

// The small value types through which the session controller publishes its state to the views. They live
// apart from SessionController so that the pass queue and the recording session can use them without the
// controller; SessionController names each of them as its own (`SessionController::Phase`, ...).
struct SessionState {
    // The controller's recording phase. Two `recording` phases are equal only with equal start dates.
    struct Phase {
        enum class Kind { recording, idle, starting, finishing };
        Kind kind = Kind::idle;
        // For `recording`: the moment the capture engine had started.
        Date start;

        static Phase recording(Date start) { return {Kind::recording, start}; }
        static Phase idle() { return {Kind::idle, {}}; }
        static Phase starting() { return {Kind::starting, {}}; }
        static Phase finishing() { return {Kind::finishing, {}}; }

        bool isRecording() const noexcept { return kind == Kind::recording; }
        bool operator==(const Phase& other) const noexcept {
            return kind == other.kind && (kind != Kind::recording || start == other.start);
        }
    };

    // The meeting that the call prompts detected; read when a recording starts.
    struct DetectedMeeting {
        std::string title;
        std::optional<Meeting::Origin> origin;
        std::optional<Meeting::Event> event;
        bool eventIsCertain = false;
        // The other participants the title names (from the meeting window), in its order; empty when the
        // title names none.
        std::vector<std::string> participants;

        bool operator==(const DetectedMeeting&) const = default;
    };

    // What the speaker monitor last reported of the meeting application.
    struct MeetingAppStatus {
        std::string app; // raw value of the application's kind
        std::optional<std::int64_t> participants;
        bool isSelfMuted = false;
        bool isVisible = false;
        bool isMuteKnown = false;

        bool operator==(const MeetingAppStatus&) const = default;
    };

    // How far the meeting application can be read during a recording.
    struct MeetingAppReading {
        enum class Kind { reading, off, needsPermission, looking };
        Kind kind = Kind::off;
        MeetingAppStatus status; // for `reading`

        static MeetingAppReading reading(MeetingAppStatus status) { return {Kind::reading, std::move(status)}; }
        static MeetingAppReading off() { return {Kind::off, {}}; }
        static MeetingAppReading needsPermission() { return {Kind::needsPermission, {}}; }
        static MeetingAppReading looking() { return {Kind::looking, {}}; }

        bool showsSelfMuted() const noexcept { return kind == Kind::reading && status.isSelfMuted; }
        bool operator==(const MeetingAppReading& other) const noexcept {
            return kind == other.kind && (kind != Kind::reading || status == other.status);
        }
    };

    enum class LiveCaptionState { inactive, preparing, ready, unavailable };

    enum class CaptionViewer { floatingCard, recordingPage };

    struct LiveSpeaker {
        std::string id;
        std::string name;
        bool operator==(const LiveSpeaker&) const = default;
    };

    // The processing of one meeting as the processing views and the panel show it.
    struct ProcessingStatus {
        enum class Step { save, downloadModel, transcribeSystem, transcribeMicrophone, identifySpeakers, preparePlayback };

        struct Stage {
            enum class Kind {
                preparingModel,
                identifyingSpeakers,
                queued,
                finishingCaptions,
                readingAudio,
                transcribingMicrophone,
                transcribingSystem,
                preparingPlayback,
                stopping,
            };
            Kind kind = Kind::queued;
            // For `preparingModel` and `identifyingSpeakers`: the model has to be downloaded first.
            bool downloading = false;

            static Stage preparingModel(bool downloading) { return {Kind::preparingModel, downloading}; }
            static Stage identifyingSpeakers(bool downloading) { return {Kind::identifyingSpeakers, downloading}; }
            static Stage of(Kind kind) { return {kind, false}; }
            // What the processing views say the meeting is going through ("Transcribing your voice").
            std::string title() const;
            bool operator==(const Stage&) const = default;
        };

        Stage stage;
        std::optional<double> fraction;
        std::optional<std::string> preview;
        std::vector<Step> steps;
        std::optional<Step> stoppedAt;

        // Every step in order, without `downloadModel` when the speech model and its aligner are on disk.
        static std::vector<Step> plannedSteps(bool speechModelsOnDisk);
        // The step that `stage` belongs to, given the steps shown and where a stopped processing stood.
        static Step currentStep(Stage stage, const std::vector<Step>& steps, std::optional<Step> stoppedAt);
        Step currentStep() const { return currentStep(stage, steps, stoppedAt); }

        bool operator==(const ProcessingStatus&) const = default;
    };

    // The steps of preparing the speech models, as their download reports them.
    struct SpeechModelStep {
        enum class Kind { preparingModel, identifyingSpeakers, readingAudio, transcribing, preparingPlayback };
        Kind kind = Kind::preparingModel;
        bool downloading = false;
        bool operator==(const SpeechModelStep&) const = default;
    };

    struct SpeechModelDownload {
        SpeechModelStep step;
        std::optional<double> fraction;
        bool operator==(const SpeechModelDownload&) const = default;
    };

    // Removing the downloaded speech models while they may be in use.
    class ModelRemovalError : public Error {
    public:
        enum class Code { busy };
        ModelRemovalError()
            : Error("This isn’t available while Corvanel is recording, processing a meeting, importing a library, or "
                    "removing models.") {}
        Code code() const noexcept { return Code::busy; }
    };
};

} // namespace corvanel
