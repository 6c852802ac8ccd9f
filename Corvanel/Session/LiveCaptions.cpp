#include "Corvanel/Session/LiveCaptions.h"

#include "Corvanel/Shell/ShellTexts.h"
#include "CorvanelKit/Diarization/LiveRoomVoices.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

std::string voiceID(std::int64_t voice) { return "voice-" + std::to_string(voice); }

std::string numberedName(std::int64_t voice) {
    return defaultSpeakerNames(std::nullopt).numbered(std::to_string(voice));
}

} // namespace

LiveCaptions::LiveCaptions(State state, QObject* parent) : QObject(parent), state_(state) {}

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

void LiveCaptions::setInProgressSpeaker(std::optional<LiveSpeaker> speaker) {
    if (speaker == inProgressSpeaker_)
        return;
    inProgressSpeaker_ = std::move(speaker);
    emit inProgressSpeakerChanged();
}

bool LiveCaptions::setSpeaker(const UUID& line, const std::optional<LiveSpeaker>& speaker) {
    auto entry = speakers_.find(line);
    if (!speaker) {
        if (entry == speakers_.end())
            return false;
        speakers_.erase(entry);
    } else if (entry == speakers_.end()) {
        speakers_.emplace(line, *speaker);
    } else if (entry->second == *speaker) {
        return false;
    } else {
        entry->second = *speaker;
    }
    emit speakersChanged();
    return true;
}

void LiveCaptions::raiseSpeakerRevision() {
    ++speakerRevision_;
    emit speakerRevisionChanged();
}

double LiveCaptions::lastLineEnd(AudioSource source) const {
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
        if (it->source == source)
            return it->end;
    return 0;
}

void LiveCaptions::showInProgress(const Utterance& line) {
    auto shown = inProgress_.find(line.source);
    if (line.source == AudioSource::system && (shown == inProgress_.end() || shown->second.start != line.start))
        setInProgressSpeaker(std::nullopt);
    if (shown != inProgress_.end() && shown->second == line && shown->second.id == line.id)
        return;
    inProgress_[line.source] = line;
    emit inProgressChanged();
}

void LiveCaptions::clearInProgress(AudioSource source) {
    if (inProgress_.erase(source))
        emit inProgressChanged();
}

void LiveCaptions::appendLine(const Utterance& line) {
    const bool isSystem = line.source == AudioSource::system;
    const bool firstSystemLine =
        isSystem && std::none_of(lines_.begin(), lines_.end(), [](const Utterance& l) { return l.source == AudioSource::system; });
    lines_.push_back(line);
    emit linesChanged();
    if (isSystem) {
        // The application's speaker while the line was heard names the finished line, before any refresh.
        if (inProgressSpeaker_) {
            setSpeaker(line.id, inProgressSpeaker_);
            raiseSpeakerRevision();
        }
        setInProgressSpeaker(std::nullopt);
    }
    if (firstSystemLine)
        refreshSpeakers();
}

void LiveCaptions::refreshSpeakers() {
    const bool isCall =
        std::any_of(lines_.begin(), lines_.end(), [](const Utterance& l) { return l.source == AudioSource::system; });
    std::vector<const Utterance*> room;
    std::set<std::int64_t> heard, marked;
    for (const Utterance& line : lines_) {
        if (line.source != AudioSource::microphone)
            continue;
        auto voice = voices_.find(line.id);
        const bool isSomeoneElse = someoneElse_.count(line.id) > 0;
        if (voice == voices_.end() && !isSomeoneElse)
            continue;
        room.push_back(&line);
        if (voice != voices_.end()) {
            heard.insert(voice->second);
            if (isSomeoneElse)
                marked.insert(voice->second);
        }
    }
    for (const Utterance* line : room) {
        std::optional<LiveSpeaker> label;
        if (!isCall) {
            auto voice = voices_.find(line->id);
            std::optional<std::int64_t> number;
            if (voice != voices_.end())
                number = voice->second;
            using Kind = LiveRoomVoices::Shown::Kind;
            if (auto shown = LiveRoomVoices::shown(number, someoneElse_.count(line->id) > 0, voiceNames_, heard, marked)) {
                switch (shown->kind) {
                case Kind::named: label = LiveSpeaker{voiceID(shown->voice), shown->name}; break;
                case Kind::numbered: label = LiveSpeaker{voiceID(shown->voice), numberedName(shown->voice)}; break;
                case Kind::others: label = LiveSpeaker{"others", defaultSpeakerNames(std::nullopt).others}; break;
                case Kind::you: break;
                }
            }
        }
        if (setSpeaker(line->id, label))
            raiseSpeakerRevision();
    }
}

void LiveCaptions::assignVoice(std::int64_t voice, AudioSource source, double start, double end) {
    std::optional<Utterance> line = findCaptionUtterance(lines_, source, start, end);
    if (!line)
        return;
    voices_[line->id] = voice;
    if (source == AudioSource::microphone) {
        refreshSpeakers();
        return;
    }
    if (auto named = appNamed_.find(line->id); named != appNamed_.end()) {
        // The line keeps the application's name; its length counts towards that participant for the voice.
        voiceAppNames_.note(voice, {named->second.id, named->second.name}, line->end - line->start);
        relabelVoice(voice);
        return;
    }
    // A name the line took from the application's in-progress speaker stays.
    if (speakers_.count(line->id) && !voiceLabelled_.count(line->id))
        return;
    voiceLabelled_.insert(line->id);
    setSpeaker(line->id, voiceLabel(voice));
    raiseSpeakerRevision();
}

void LiveCaptions::markSomeoneElse(double start, double end) {
    std::optional<Utterance> line = findCaptionUtterance(lines_, AudioSource::microphone, start, end);
    if (!line)
        return;
    someoneElse_.insert(line->id);
    refreshSpeakers();
}

void LiveCaptions::nameVoice(std::int64_t voice, const std::string& name) {
    voiceNames_[voice] = name;
    relabelVoice(voice);
    refreshSpeakers();
    raiseSpeakerRevision();
}

void LiveCaptions::nameVoiceFromApp(const LiveSpeaker& speaker, const Utterance& line) {
    setSpeaker(line.id, speaker);
    appNamed_[line.id] = speaker;
    voiceLabelled_.erase(line.id);
    raiseSpeakerRevision();
    if (auto voice = voices_.find(line.id); voice != voices_.end()) {
        voiceAppNames_.note(voice->second, {speaker.id, speaker.name}, line.end - line.start);
        relabelVoice(voice->second);
    }
}

LiveCaptions::LiveSpeaker LiveCaptions::voiceLabel(std::int64_t voice) const {
    if (auto participant = voiceAppNames_.speaker(voice))
        return {participant->id, participant->name};
    if (auto name = voiceNames_.find(voice); name != voiceNames_.end())
        return {voiceID(voice), name->second};
    return {voiceID(voice), numberedName(voice)};
}

void LiveCaptions::relabelVoice(std::int64_t voice) {
    const LiveSpeaker label = voiceLabel(voice);
    bool changed = false;
    for (const auto& [line, number] : voices_)
        if (number == voice && voiceLabelled_.count(line))
            changed = setSpeaker(line, label) || changed;
    if (changed)
        raiseSpeakerRevision();
}

void LiveCaptions::markReady(AudioSource source) {
    (source == AudioSource::microphone ? microphoneReady_ : systemReady_) = true;
    if (microphoneReady_ && systemReady_ && state_ == State::preparing)
        setState(State::ready);
}

std::optional<Utterance> LiveCaptions::findCaptionUtterance(const std::vector<Utterance>& lines, AudioSource source,
                                                            double start, double end) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->source == source && std::abs(it->start - start) < 0.001 && std::abs(it->end - end) < 0.001)
            return *it;
    return std::nullopt;
}

} // namespace corvanel
