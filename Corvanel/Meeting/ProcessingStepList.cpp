/*
 * Builds the rows of a processing checklist from a status and serves them to QML. `setStatus`
 * works out a title, a state and a last-row mark for each step and replaces all rows at once, so
 * `data` only looks values up, apart from the step's name.
 */
#include "Corvanel/Meeting/ProcessingStepList.h"

#include <algorithm>

namespace corvanel {

using Step = SessionState::ProcessingStatus::Step;

// A step's state follows from its place relative to the current step in `status.steps`. With save,
// transcribeSystem and identifySpeakers, and transcribeSystem current, the positions 0, 1 and 2
// give done, current and waiting.
ProcessingStepList::StepState ProcessingStepList::stepState(Step step, const Status& status) {
    auto position = [&](Step wanted) { return std::find(status.steps.begin(), status.steps.end(), wanted); };
    auto at = position(step);
    auto current = position(status.currentStep());
    // This must come before the comparison: if the current step is not in the list, its position
    // is the end, and every listed step would compare as earlier and show as done.
    if (at == status.steps.end() || current == status.steps.end())
        return StepState::waiting;
    if (at < current)
        return StepState::done;
    return at == current ? StepState::current : StepState::waiting;
}

std::string ProcessingStepList::title(Step step) {
    switch (step) {
    case Step::save: return "Save recording";
    case Step::downloadModel: return "Download speech model";
    case Step::transcribeSystem: return "Transcribe the meeting";
    case Step::transcribeMicrophone: return "Transcribe your voice";
    case Step::identifySpeakers: return "Identify speakers";
    case Step::preparePlayback: return "Prepare playback";
    }
    return {};
}

std::string ProcessingStepList::stepName(Step step) {
    switch (step) {
    case Step::save: return "save";
    case Step::downloadModel: return "downloadModel";
    case Step::transcribeSystem: return "transcribeSystem";
    case Step::transcribeMicrophone: return "transcribeMicrophone";
    case Step::identifySpeakers: return "identifySpeakers";
    case Step::preparePlayback: return "preparePlayback";
    }
    return {};
}

// Waiting shares the final return, so a value outside the enumerators also reads as "waiting"
// rather than as an empty string.
std::string ProcessingStepList::stateName(StepState state) {
    switch (state) {
    case StepState::done: return "done";
    case StepState::current: return "current";
    case StepState::waiting: break;
    }
    return "waiting";
}

void ProcessingStepList::setStatus(const Status& status) {
    std::vector<ProcessingStepRow> next;
    for (std::size_t index = 0; index < status.steps.size(); ++index) {
        const Step step = status.steps[index];
        // Each state is computed against the whole status, so a move of the current step can alter
        // several rows. In a list of three, index 2 is marked last because 2 + 1 equals the size.
        next.push_back({step, QString::fromStdString(title(step)), QString::fromStdString(stateName(stepState(step, status))),
                        index + 1 == status.steps.size()});
    }
    replaceRows(std::move(next));
}

QVariant ProcessingStepList::data(const QModelIndex& index, int role) const {
    const ProcessingStepRow* row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case stepRole: return QString::fromStdString(stepName(row->key));
    // The display role shares the title, so a plain Qt view shows readable text without knowing
    // the custom roles.
    case Qt::DisplayRole:
    case titleRole: return row->title;
    case stateRole: return row->state;
    case isLastRole: return row->isLast;
    default: return {};
    }
}

QHash<int, QByteArray> ProcessingStepList::roleNames() const {
    // The state is exposed as "stepState", not "state", a name QML items already use for their own
    // property.
    return {{stepRole, "step"}, {titleRole, "title"}, {stateRole, "stepState"}, {isLastRole, "isLast"}};
}

} // namespace corvanel
