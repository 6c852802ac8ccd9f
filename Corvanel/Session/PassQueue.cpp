#include "Corvanel/Session/PassQueue.h"

#include "CorvanelCore/Logging/FileLog.h"

#include <algorithm>
#include <exception>

namespace corvanel {

using Step = PassQueue::ProcessingStatus::Step;
using Stage = PassQueue::ProcessingStatus::Stage;
using StepKind = FinalPass::Step::Kind;

namespace {

std::string journalKeyOf(const UUID& id) { return id.uuidString(); }

std::string shortQueuedID(const UUID& id) { return id.uuidString().substr(0, 8); }

std::size_t indexOf(const std::vector<Step>& steps, Step step) {
    return static_cast<std::size_t>(std::find(steps.begin(), steps.end(), step) - steps.begin());
}

} // namespace

PassQueue::PassQueue(MainQueue& mainQueue, UserDefaults& defaults, std::function<bool()> speechModelsOnDisk,
                     QObject* parent)
    : QObject(parent), mainQueue_(mainQueue), defaults_(defaults), speechModelsOnDisk_(std::move(speechModelsOnDisk)),
      self_(std::make_shared<PassQueue*>(this)), tasks_(mainQueue) {
    for (const auto& [key, starts] : readJournal(defaults_))
        cutShort_.push_back(key);
}

PassQueue::~PassQueue() { *self_ = nullptr; }

std::map<std::string, std::int64_t> PassQueue::readJournal(const UserDefaults& defaults) {
    std::map<std::string, std::int64_t> journal;
    auto stored = defaults.object(journalKey);
    if (!stored || !stored->is_object())
        return {};
    for (const auto& [key, value] : stored->items()) {
        if (!value.is_number_integer())
            return {};
        journal[key] = value.get<std::int64_t>();
    }
    return journal;
}

void PassQueue::writeJournal(const std::map<std::string, std::int64_t>& journal) { writeJournal(defaults_, journal); }

void PassQueue::writeJournal(UserDefaults& defaults, const std::map<std::string, std::int64_t>& journal) {
    JsonValue value = JsonValue::object();
    for (const auto& [key, starts] : journal)
        value[key] = starts;
    try {
        defaults.set(journalKey, std::move(value));
    } catch (const std::exception& error) {
        FileLog::write(std::string("final pass: could not note the unfinished passes — ") + error.what());
    }
}

void PassQueue::changeJournal(const std::function<void(std::map<std::string, std::int64_t>&)>& change) {
    auto journal = readJournal(defaults_);
    change(journal);
    writeJournal(journal);
}

void PassQueue::markUnfinished(const UUID& meetingID) {
    changeJournal([&](auto& journal) { journal[journalKeyOf(meetingID)] = 0; });
}

void PassQueue::setStatus(const UUID& meetingID, std::optional<ProcessingStatus> status) {
    auto statuses = statuses_;
    if (status)
        statuses[meetingID] = std::move(*status);
    else
        statuses.erase(meetingID);
    setStatuses(std::move(statuses));
}

bool PassQueue::hasCompaction() const {
    if (current_ && current_->kind == Kind::compaction)
        return true;
    return std::any_of(waiting_.begin(), waiting_.end(), [](const Job& job) { return job.kind == Kind::compaction; });
}

void PassQueue::startNext() {
    if (current_ || waiting_.empty())
        return;
    auto eligible = std::find_if(waiting_.begin(), waiting_.end(), [&](const Job& job) {
        if (job.kind == Kind::compaction)
            return holds_.isEmpty();
        return !holds_.contains(Holds::launch());
    });
    if (eligible == waiting_.end())
        return;
    Job job = *eligible;
    waiting_.erase(eligible);
    current_ = job;
    if (job.kind == Kind::pass)
        changeJournal([&](auto& journal) { journal[journalKeyOf(job.meetingID)] += 1; });
    task_ = tasks_.start([this, job](std::stop_token stop) { return run(job, stop); });
}

Task<void> PassQueue::run(Job job, std::stop_token stop) {
    Ending ending = Ending::stopped();
    if (perform) {
        try {
            ending = co_await perform(job, stop);
        } catch (const std::exception& error) {
            ending = Ending::failed(error.what());
        }
    }
    finish(job, ending);
}

bool PassQueue::enqueuePass(const UUID& meetingID, bool resumed, bool preparesPlaybackOnly) {
    if (holds_.contains(Holds::libraryImport()) || holds_.contains(Holds::modelRemoval()))
        return false;
    if (statuses_.count(meetingID))
        return false;
    if (!resumed)
        changeJournal([&](auto& journal) { journal[journalKeyOf(meetingID)] = 0; });
    if (failures_.count(meetingID)) {
        auto failures = failures_;
        failures.erase(meetingID);
        setFailures(std::move(failures));
    }
    auto statuses = statuses_;
    statuses[meetingID] = ProcessingStatus{
        Stage::of(Stage::Kind::queued), std::nullopt, std::nullopt,
        preparesPlaybackOnly ? std::vector<ProcessingStatus::Step>{ProcessingStatus::Step::save,
                                                                   ProcessingStatus::Step::preparePlayback}
                             : ProcessingStatus::plannedSteps(speechModelsOnDisk_ && speechModelsOnDisk_()),
        std::nullopt};
    setStatuses(std::move(statuses));
    std::erase_if(waiting_, [&](const Job& job) { return job.kind == Kind::compaction && job.meetingID == meetingID; });
    auto firstCompaction =
        std::find_if(waiting_.begin(), waiting_.end(), [](const Job& job) { return job.kind == Kind::compaction; });
    waiting_.insert(firstCompaction, Job{meetingID, Kind::pass, UUID::random(), preparesPlaybackOnly});
    if (current_ && current_->kind == Kind::compaction)
        task_.cancel();
    publishPasses();
    startNext();
    return true;
}

bool PassQueue::enqueueCompaction(const UUID& meetingID) {
    if (hasCompaction())
        return false;
    waiting_.push_back(Job{meetingID, Kind::compaction, UUID::random()});
    startNext();
    return true;
}

void PassQueue::stop(const UUID& meetingID) {
    auto waitingPass = std::find_if(waiting_.begin(), waiting_.end(),
                                    [&](const Job& job) { return job.kind == Kind::pass && job.meetingID == meetingID; });
    if (waitingPass != waiting_.end()) {
        waiting_.erase(waitingPass);
        changeJournal([&](auto& journal) { journal.erase(journalKeyOf(meetingID)); });
        auto statuses = statuses_;
        statuses.erase(meetingID);
        setStatuses(std::move(statuses));
        FileLog::write("final pass: " + shortQueuedID(meetingID) + " stopped while it waited");
        publishPasses();
        return;
    }
    if (current_ && current_->kind == Kind::pass && current_->meetingID == meetingID) {
        changeJournal([&](auto& journal) { journal.erase(journalKeyOf(meetingID)); });
        task_.cancel();
        auto statuses = statuses_;
        auto old = statuses.find(meetingID);
        ProcessingStatus stopping;
        stopping.stage = Stage::of(Stage::Kind::stopping);
        if (old != statuses.end()) {
            stopping.fraction = old->second.fraction;
            stopping.steps = old->second.steps;
            stopping.stoppedAt = old->second.currentStep();
        } else {
            stopping.steps = ProcessingStatus::plannedSteps(speechModelsOnDisk_ && speechModelsOnDisk_());
        }
        statuses[meetingID] = stopping;
        setStatuses(std::move(statuses));
    }
}

Task<void> PassQueue::cancelCompaction(UUID meetingID) {
    std::erase_if(waiting_, [&](const Job& job) { return job.kind == Kind::compaction && job.meetingID == meetingID; });
    if (current_ && current_->kind == Kind::compaction && current_->meetingID == meetingID && task_.isValid()) {
        TaskHandle running = task_;
        running.cancel();
        co_await running.join();
    }
}

void PassQueue::clearFailure(const UUID& meetingID) {
    if (!failures_.count(meetingID))
        return;
    auto failures = failures_;
    failures.erase(meetingID);
    setFailures(std::move(failures));
}

void PassQueue::setHold(Holds holds, bool on) {
    bool allHeld = holds_.contains(holds);
    if (on == allHeld)
        return;
    if (!on) {
        setHolds(Holds{holds_.rawValue & ~holds.rawValue});
        startNext();
        return;
    }
    setHolds(holds_ | holds);
    if (holds.rawValue & Holds::recordingBit) {
        std::erase_if(waiting_, [](const Job& job) { return job.kind == Kind::compaction; });
        if (current_ && current_->kind == Kind::compaction)
            task_.cancel();
    }
}

void PassQueue::finish(const Job& job, const Ending& ending) {
    if (!current_ || current_->id != job.id)
        return;
    current_.reset();
    task_ = TaskHandle();
    if (job.kind == Kind::pass) {
        // The failure first: whoever sees the pass end sees how it ended.
        if (ending.kind == Ending::Kind::failed) {
            auto failures = failures_;
            failures[job.meetingID] = ending.message;
            setFailures(std::move(failures));
        }
        auto statuses = statuses_;
        statuses.erase(job.meetingID);
        setStatuses(std::move(statuses));
        changeJournal([&](auto& journal) { journal.erase(journalKeyOf(job.meetingID)); });
        publishPasses();
    }
    if (onJobEnded)
        onJobEnded(job, ending);
    startNext();
}

void PassQueue::publishPasses() {
    std::set<UUID> ids;
    for (const Job& job : waiting_)
        if (job.kind == Kind::pass)
            ids.insert(job.meetingID);
    if (current_ && current_->kind == Kind::pass)
        ids.insert(current_->meetingID);
    if (ids != passMeetingIDs_) {
        passMeetingIDs_ = std::move(ids);
        emit passMeetingIDsChanged();
    }
    if (onPassesChange)
        onPassesChange();
}

std::shared_ptr<ProgressRelay<FinalPass::Progress>> PassQueue::progressRelay(const Job& job) {
    std::weak_ptr<PassQueue*> self = self_;
    return std::make_shared<ProgressRelay<FinalPass::Progress>>(
        mainQueue_, progressInterval, [self, job](FinalPass::Progress progress) {
            auto queue = self.lock();
            if (queue && *queue)
                (*queue)->report(progress, job);
        });
}

std::pair<Stage, Step> PassQueue::stageAndStep(const FinalPass::Progress& progress) {
    switch (progress.step.kind) {
    case StepKind::preparingModel:
        if (progress.step.downloading)
            return {Stage::preparingModel(true), Step::downloadModel};
        return {Stage::preparingModel(false),
                progress.plan && progress.plan->systemSeconds > 0 ? Step::transcribeSystem : Step::transcribeMicrophone};
    case StepKind::identifyingSpeakers:
        return {Stage::identifyingSpeakers(progress.step.downloading), Step::identifySpeakers};
    case StepKind::readingAudio:
        return {Stage::of(Stage::Kind::readingAudio), Step::save};
    case StepKind::transcribingSystem:
        return {Stage::of(Stage::Kind::transcribingSystem), Step::transcribeSystem};
    case StepKind::transcribingMicrophone:
        return {Stage::of(Stage::Kind::transcribingMicrophone), Step::transcribeMicrophone};
    case StepKind::preparingPlayback:
        return {Stage::of(Stage::Kind::preparingPlayback), Step::preparePlayback};
    }
    return {Stage::of(Stage::Kind::readingAudio), Step::save};
}

std::vector<PassQueue::WeightedStep> PassQueue::weightedSteps(const FinalPass::Plan& plan) {
    double total = plan.microphoneSeconds + plan.systemSeconds;
    double t = total > 1 ? total : 1;
    std::vector<WeightedStep> steps{{Step::save, 0.06}};
    if (plan.downloadsModel)
        steps.push_back({Step::downloadModel, 0.25});
    if (plan.systemSeconds > 0)
        steps.push_back({Step::transcribeSystem, 0.74 * plan.systemSeconds / t});
    if (plan.microphoneSeconds > 0)
        steps.push_back({Step::transcribeMicrophone, 0.74 * plan.microphoneSeconds / t});
    if (plan.systemSeconds > 0)
        steps.push_back({Step::identifySpeakers, plan.tellsWordsApart ? 0.44 : 0.08});
    if (plan.mixesPlayback)
        steps.push_back({Step::preparePlayback, 0.12});
    return steps;
}

std::vector<Step> PassQueue::plannedSteps(const FinalPass::Plan& plan) {
    std::vector<Step> steps;
    for (const auto& weighted : weightedSteps(plan))
        steps.push_back(weighted.step);
    return steps;
}

double PassQueue::overallFraction(const FinalPass::Plan& plan, Step step, double fraction) {
    auto steps = weightedSteps(plan);
    double before = 0, all = 0;
    std::optional<double> weight;
    for (const auto& weighted : steps) {
        if (weighted.step == step)
            weight = weighted.weight;
        else if (!weight)
            before += weighted.weight;
        all += weighted.weight;
    }
    if (!weight || all <= 0)
        return 1;
    return std::min(1.0, (before + std::clamp(fraction, 0.0, 1.0) * *weight) / all);
}

const PassQueue::ProcessingStatus* PassQueue::runningStatus(const Job& job) const {
    if (!current_ || current_->id != job.id)
        return nullptr;
    auto found = statuses_.find(job.meetingID);
    if (found == statuses_.end() || found->second.stage.kind == Stage::Kind::stopping)
        return nullptr;
    return &found->second;
}

void PassQueue::report(const FinalPass::Progress& progress, const Job& job) {
    const ProcessingStatus* running = runningStatus(job);
    if (!running)
        return;
    const ProcessingStatus& status = *running;
    auto [stage, step] = stageAndStep(progress);
    std::vector<Step> steps = progress.plan ? plannedSteps(*progress.plan) : status.steps;
    // Never backwards: a report of a step before the one the status stands at is stale.
    Step standing = status.currentStep();
    if (indexOf(steps, step) < indexOf(steps, standing) && indexOf(steps, standing) < steps.size())
        return;
    std::optional<double> fraction = status.fraction;
    if (progress.plan) {
        double overall = overallFraction(*progress.plan, step, progress.fraction.value_or(0));
        fraction = std::max(overall, status.fraction.value_or(overall));
    }
    std::optional<std::string> preview = progress.preview;
    if (!preview && stage == status.stage)
        preview = status.preview;
    ProcessingStatus updated{stage, fraction, preview, steps, std::nullopt};
    if (updated != status)
        setStatus(job.meetingID, std::move(updated));
}

void PassQueue::showReadingAudio(const Job& job) {
    const ProcessingStatus* running = runningStatus(job);
    if (!running)
        return;
    const ProcessingStatus& status = *running;
    const std::vector<Step>& steps = status.steps;
    std::size_t standing = indexOf(steps, status.currentStep());
    if (indexOf(steps, Step::save) < standing && standing < steps.size())
        return;
    Stage reading = Stage::of(Stage::Kind::readingAudio);
    ProcessingStatus updated{reading, status.fraction, status.stage == reading ? status.preview : std::nullopt, steps,
                             std::nullopt};
    if (updated != status)
        setStatus(job.meetingID, std::move(updated));
}

void PassQueue::setStatuses(std::map<UUID, ProcessingStatus> statuses) {
    if (statuses == statuses_)
        return;
    statuses_ = std::move(statuses);
    emit statusesChanged();
    std::set<UUID> ids;
    for (const auto& [id, status] : statuses_)
        ids.insert(id);
    if (ids != processingMeetingIDs_) {
        processingMeetingIDs_ = std::move(ids);
        emit processingMeetingIDsChanged();
    }
}

void PassQueue::setFailures(std::map<UUID, std::string> failures) {
    if (failures == failures_)
        return;
    failures_ = std::move(failures);
    emit failuresChanged();
}

void PassQueue::setHolds(Holds holds) {
    if (holds == holds_)
        return;
    holds_ = holds;
    emit holdsChanged();
}

} // namespace corvanel
