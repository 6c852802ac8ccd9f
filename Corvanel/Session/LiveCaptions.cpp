#include "Corvanel/Session/LiveCaptions.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

LiveCaptions::LiveCaptions(bool followLanguages, QObject* parent) : QObject(parent), followLanguages_(followLanguages) {}

void LiveCaptions::setState(State state) {
    if (state == state_)
        return;
    state_ = state;
    emit stateChanged();
}

void LiveCaptions::setFollowLanguages(bool follow) {
    if (follow == followLanguages_)
        return;
    followLanguages_ = follow;
    emit followLanguagesChanged();
}

void LiveCaptions::showInProgress(const Utterance& line) {
    auto at = inProgress_.find(line.source);
    if (at != inProgress_.end() && at->second == line && at->second.id == line.id)
        return;
    inProgress_[line.source] = line;
    emit inProgressChanged();
}

void LiveCaptions::clearInProgress(AudioSource source) {
    if (inProgress_.erase(source))
        emit inProgressChanged();
    if (source == AudioSource::system)
        setInProgressSpeaker(std::nullopt);
}

void LiveCaptions::setInProgressSpeaker(std::optional<LiveSpeaker> speaker) {
    if (speaker == inProgressSpeaker_)
        return;
    inProgressSpeaker_ = std::move(speaker);
    emit inProgressSpeakerChanged();
}

void LiveCaptions::appendLine(const Utterance& line) {
    auto same = std::find_if(lines_.begin(), lines_.end(), [&](const Utterance& l) { return l.id == line.id; });
    if (same != lines_.end())
        *same = line;
    else
        lines_.push_back(line);
    emit linesChanged();
    clearInProgress(line.source);
    refreshSpeakers();
}

double LiveCaptions::lastLineEnd(AudioSource source) const {
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
        if (it->source == source)
            return it->end;
    return 0;
}

void LiveCaptions::assignVoice(std::int64_t voice, AudioSource source, double start, double end) {
    bool changed = false;
    for (const Utterance& line : lines_) {
        if (line.source != source)
            continue;
        double overlap = std::min(line.end, end) - std::max(line.start, start);
        double length = line.end - line.start;
        bool inside = length > 0 ? overlap > length / 2 : (start <= line.start && line.start <= end);
        if (inside && lineVoices_[line.id] != voice) {
            lineVoices_[line.id] = voice;
            changed = true;
        }
    }
    if (changed)
        relabelVoice(voice);
}

void LiveCaptions::relabelVoice(std::int64_t) { refreshSpeakers(); }

std::optional<LiveCaptions::LiveSpeaker> LiveCaptions::speakerOf(const Utterance& line) const {
    if (line.source == AudioSource::microphone && !someoneElse.count(line.id))
        return LiveSpeaker{"you", "You"};
    auto voice = lineVoices_.find(line.id);
    if (voice == lineVoices_.end())
        return std::nullopt;
    auto name = voiceNames.find(voice->second);
    return LiveSpeaker{"live-" + std::to_string(voice->second),
                       name != voiceNames.end() ? name->second : "Speaker " + std::to_string(voice->second)};
}

void LiveCaptions::refreshSpeakers() {
    std::map<UUID, LiveSpeaker> speakers;
    for (const Utterance& line : lines_)
        if (auto speaker = speakerOf(line))
            speakers[line.id] = *speaker;
    if (speakers == speakers_)
        return;
    speakers_ = std::move(speakers);
    emit speakersChanged();
}

void LiveCaptions::nameVoiceFromApp(const LiveSpeaker& speaker, const Utterance& line) {
    auto voice = lineVoices_.find(line.id);
    if (voice == lineVoices_.end() || speaker.name.empty())
        return;
    auto& name = voiceNames[voice->second];
    if (name == speaker.name)
        return;
    name = speaker.name;
    ++speakerRevision;
    relabelVoice(voice->second);
}

std::optional<Utterance> LiveCaptions::findCaptionUtterance(const std::vector<Utterance>& lines, AudioSource source,
                                                            double start, double end) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->source == source && std::abs(it->start - start) < 0.001 && std::abs(it->end - end) < 0.001)
            return *it;
    return std::nullopt;
}

} // namespace corvanel
