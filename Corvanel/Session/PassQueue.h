#pragma once

#include <QObject>

// Qt 6.4's moc cannot parse the C++20 standard headers these pull in.
#ifndef Q_MOC_RUN
#include "Corvanel/Session/FinalPass.h"
#include "Corvanel/Session/SessionState.h"
#include "CorvanelCore/Foundation/MainQueue.h"
#include "CorvanelCore/Foundation/ProgressRelay.h"
#include "CorvanelCore/Foundation/Task.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>
#endif

namespace corvanel {

// The serial queue of processing work: final passes that turn a recording into a transcript and
// compactions that join a meeting's segment files into one track. One job runs at a time; holds keep jobs
// back while something else needs the machine or the library. The queue keeps the processing status and
// the last failure of every meeting for the views, and records in the user default "unfinishedPasses"
// which meetings still owe a pass (upper-case UUID → number of starts), so that a pass cut short by a
// quit or a crash is resumed at the next launch.
//
// Main thread only. A job's work runs in the `perform` callback, a coroutine on the main thread that gets
// a stop token: a stop, a pass that pre-empts a compaction and the recording hold request the stop, and
// the job ends when `perform` returns. Destroying the queue destroys the running job's coroutine without
// an ending, as a quit would, so its journal entry stays.
class PassQueue : public QObject {
    Q_OBJECT

public:
    using ProcessingStatus = SessionState::ProcessingStatus;

    enum class Kind { pass, compaction };

    struct Job {
        UUID meetingID;
        Kind kind = Kind::pass;
        UUID id; // fresh for every job
        // A pass that only makes the playback file, from the tracks and the stored transcript.
        bool preparesPlaybackOnly = false;
        bool operator==(const Job&) const = default;
    };

    struct Ending {
        enum class Kind { failed, done, stopped };
        Kind kind = Kind::done;
        std::string message; // for `failed`

        static Ending failed(std::string message) { return {Kind::failed, std::move(message)}; }
        static Ending done() { return {Kind::done, {}}; }
        static Ending stopped() { return {Kind::stopped, {}}; }
        bool operator==(const Ending& other) const noexcept {
            return kind == other.kind && (kind != Kind::failed || message == other.message);
        }
    };

    // What holds the queue back; an option set over its raw value.
    struct Holds {
        std::uint32_t rawValue = 0;

        static constexpr std::uint32_t launchBit = 1;
        static constexpr std::uint32_t recordingBit = 2;
        static constexpr std::uint32_t libraryImportBit = 4;
        static constexpr std::uint32_t modelRemovalBit = 8;
        static Holds launch() { return {launchBit}; }
        static Holds recording() { return {recordingBit}; }
        static Holds libraryImport() { return {libraryImportBit}; }
        static Holds modelRemoval() { return {modelRemovalBit}; }

        bool contains(Holds other) const noexcept { return (rawValue & other.rawValue) == other.rawValue; }
        bool isEmpty() const noexcept { return rawValue == 0; }
        Holds operator|(Holds other) const noexcept { return {rawValue | other.rawValue}; }
        bool operator==(const Holds&) const = default;
    };

    using Perform = std::function<Task<Ending>(Job job, std::stop_token stop)>;

    static constexpr const char* journalKey = "unfinishedPasses";
    static constexpr std::chrono::milliseconds progressInterval{100};

    // `speechModelsOnDisk` decides whether a new status lists the download step; it is asked each time.
    PassQueue(MainQueue& mainQueue, UserDefaults& defaults, std::function<bool()> speechModelsOnDisk,
              QObject* parent = nullptr);
    ~PassQueue() override;

    // --- State read by the views; each signal fires only on a real change.
    const std::optional<Job>& current() const noexcept { return current_; }
    const std::vector<Job>& waiting() const noexcept { return waiting_; }
    const std::set<UUID>& passMeetingIDs() const noexcept { return passMeetingIDs_; }
    const std::map<UUID, ProcessingStatus>& statuses() const noexcept { return statuses_; }
    const std::set<UUID>& processingMeetingIDs() const noexcept { return processingMeetingIDs_; }
    const std::map<UUID, std::string>& failures() const noexcept { return failures_; }
    Holds holds() const noexcept { return holds_; }
    // Meetings (upper-case UUID strings) whose pass the journal named when the queue was made.
    const std::vector<std::string>& cutShort() const noexcept { return cutShort_; }

    // --- Callbacks, set once by the controller.
    Perform perform;
    std::function<void()> onPassesChange;
    std::function<void(const Job&, const Ending&)> onJobEnded;

    // --- Operations.
    // False while a library import or a model removal holds the queue, or while the meeting's pass waits
    // or runs. `resumed` keeps the journal's count of starts of a pass that the launch work resumes. A pass
    // that `preparesPlaybackOnly` lists the save and playback steps alone.
    bool enqueuePass(const UUID& meetingID, bool resumed, bool preparesPlaybackOnly = false);
    // False while any compaction waits or runs: at most one is ever queued.
    bool enqueueCompaction(const UUID& meetingID);
    bool hasCompaction() const;
    void stop(const UUID& meetingID);
    // Drops the meeting's waiting compactions and, when its compaction runs, stops it and waits for its end.
    Task<void> cancelCompaction(UUID meetingID);
    void clearFailure(const UUID& meetingID);
    void setHold(Holds holds, bool on);
    // Through this the pass of `job` reports its progress, at most ten times a second.
    std::shared_ptr<ProgressRelay<FinalPass::Progress>> progressRelay(const Job& job);
    // Applies one progress report to the job's status (what the relay delivers).
    void report(const FinalPass::Progress& progress, const Job& job);
    // While the job runs and is not stopping: shows that its recording is being fetched, unless its status
    // already stands past the save step.
    void showReadingAudio(const Job& job);

    // --- The journal of unfinished passes: empty when absent or not a dictionary of integers.
    static std::map<std::string, std::int64_t> readJournal(const UserDefaults& defaults);
    // Writes the whole journal back; a failed write leaves a line in the file log.
    static void writeJournal(UserDefaults& defaults, const std::map<std::string, std::int64_t>& journal);

    // --- The stop road of a recording.
    // Enters the meeting in the journal with no start yet, before its pass is queued.
    void markUnfinished(const UUID& meetingID);
    // Shows (or, with none, removes) a status of the meeting that no job of the queue owns: the recording
    // being saved.
    void setStatus(const UUID& meetingID, std::optional<ProcessingStatus> status);

    // --- Weighted progress of a planned pass.
    struct WeightedStep {
        ProcessingStatus::Step step;
        double weight = 0;
    };
    static std::vector<WeightedStep> weightedSteps(const FinalPass::Plan& plan);
    static std::vector<ProcessingStatus::Step> plannedSteps(const FinalPass::Plan& plan);
    static double overallFraction(const FinalPass::Plan& plan, ProcessingStatus::Step step, double fraction);
    static std::pair<ProcessingStatus::Stage, ProcessingStatus::Step> stageAndStep(const FinalPass::Progress& progress);

signals:
    void passMeetingIDsChanged();
    void statusesChanged();
    void processingMeetingIDsChanged();
    void failuresChanged();
    void holdsChanged();

private:
    void startNext();
    void finish(const Job& job, const Ending& ending);
    void publishPasses();
    Task<void> run(Job job, std::stop_token stop);
    // The status of the job's meeting while the job runs and is not stopping; none for a stale report.
    const ProcessingStatus* runningStatus(const Job& job) const;

    void setStatuses(std::map<UUID, ProcessingStatus> statuses);
    void setFailures(std::map<UUID, std::string> failures);
    void setHolds(Holds holds);
    void writeJournal(const std::map<std::string, std::int64_t>& journal);
    void changeJournal(const std::function<void(std::map<std::string, std::int64_t>&)>& change);

    MainQueue& mainQueue_;
    UserDefaults& defaults_;
    std::function<bool()> speechModelsOnDisk_;

    std::optional<Job> current_;
    std::vector<Job> waiting_;
    std::set<UUID> passMeetingIDs_;
    std::map<UUID, ProcessingStatus> statuses_;
    std::set<UUID> processingMeetingIDs_;
    std::map<UUID, std::string> failures_;
    Holds holds_ = Holds::launch();
    TaskHandle task_;
    std::vector<std::string> cutShort_;
    // Tells the relays' late deliveries that the queue is gone.
    std::shared_ptr<PassQueue*> self_;
    // Last, so the running job's coroutine goes before everything it uses.
    TaskGroup tasks_;
};

} // namespace corvanel
