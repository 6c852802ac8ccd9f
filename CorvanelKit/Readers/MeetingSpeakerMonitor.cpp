#include "CorvanelKit/Readers/MeetingSpeakerMonitor.h"

#include "CorvanelCore/Foundation/AppPaths.h"
#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelKit/Detection/MicrophoneHosts.h"
#include "Platform/Audio/HostTime.h"
#include "Platform/System/AccessibilityTrust.h"

#include <algorithm>
#include <chrono>

namespace corvanel {

namespace {

std::mutex suspensionMutex;
bool suspendedFlag = false;

using namespace std::chrono_literals;

constexpr auto firstLook = 300ms;
constexpr auto lookInterval = 500ms;
// How long a followed application may show nothing before the status says it is out of view; how long
// a mute state (or a new reader that has not read one yet) is trusted; how long a reader may see no
// meeting before another host that holds the microphone is tried.
constexpr double blindAfter = 5;
constexpr double muteTrusted = 30;
constexpr double meetingShownFor = 20;
// Seconds to the next choice of what to follow, with and without a reader.
constexpr double recheckWithReader = 5;
constexpr double recheckWithoutReader = 2;

void log(const std::string& message) { FileLog::write("speakers: " + message); }

std::string keyName(const std::string& key) { return key.substr(0, key.find(':')); }

// A desktop that cannot tell finds no process.
template <class Function, class Argument>
std::optional<std::int32_t> processBy(const Function& function, const Argument& argument) {
    return function ? function(argument) : std::nullopt;
}

} // namespace

bool MeetingSpeakerMonitor::canRead() { return !isSuspended() && platform::isProcessTrustedForAccessibility(); }

bool MeetingSpeakerMonitor::isSuspended() {
    std::lock_guard lock(suspensionMutex);
    return suspendedFlag;
}

void MeetingSpeakerMonitor::setSuspended(bool suspended) {
    std::lock_guard lock(suspensionMutex);
    suspendedFlag = suspended;
}

std::string MeetingSpeakerMonitor::logName(const MeetingHost& host) {
    return host.kind == MeetingHost::Kind::app ? std::string(MeetingAppDetector::rawValue(host.app))
                                               : host.browserBundleID;
}

std::shared_ptr<MeetingSpeakerMonitor> MeetingSpeakerMonitor::make(std::function<double(std::uint64_t)> sessionSeconds,
                                                                   std::vector<std::string> names, OnStatus onStatus,
                                                                   Desktop desktop) {
    return std::shared_ptr<MeetingSpeakerMonitor>(
        new MeetingSpeakerMonitor(std::move(sessionSeconds), std::move(names), std::move(onStatus), std::move(desktop)));
}

MeetingSpeakerMonitor::MeetingSpeakerMonitor(std::function<double(std::uint64_t)> sessionSeconds,
                                             std::vector<std::string> names, OnStatus onStatus, Desktop desktop)
    : sessionSeconds_(std::move(sessionSeconds)), yourNames_(std::move(names)), onStatus_(std::move(onStatus)),
      desktop_(std::move(desktop)), madeAt_(desktop_.clock->now()),
      queue_(std::string(AppPaths::bundleIdentifier) + ".meeting-speakers", SerialQueue::QualityOfService::utility) {
    if (desktop_.audio)
        audioWatch_.emplace(desktop_.audio, [heard = heard_](const std::vector<MeetingHostAudio>& audio) {
            std::lock_guard lock(heard->mutex);
            heard->audio = audio;
            heard->isNew = true;
        });
}

MeetingSpeakerMonitor::~MeetingSpeakerMonitor() {
    audioWatch_.reset();
    ticker_ = {};
    // The queue, destroyed first, runs what is still queued (the end of a finish) before the rest goes.
}

double MeetingSpeakerMonitor::now() {
    // A session clock that steps back (a track that starts after the first looks moves the origin) must not
    // make a look older than the one before it: stretches would end before they began.
    latest_ = std::max(latest_, sessionSeconds_(platform::HostTime::now()));
    return latest_;
}

void MeetingSpeakerMonitor::start() {
    if (audioWatch_)
        audioWatch_->start();
    std::lock_guard lock(recordedMutex_);
    if (isStopped_ || ticker_.joinable())
        return;
    ticker_ = std::jthread(ThreadGuard::guarded("readers", [this](std::stop_token stop) { tick(stop); }));
}

void MeetingSpeakerMonitor::tick(std::stop_token stop) {
    ContinuousClock& clock = *desktop_.clock;
    ContinuousClock::Instant next = madeAt_ + firstLook;
    while (clock.sleepUntil(next, stop)) {
        // Waited for, so that a look that runs long delays the next one instead of queueing them up.
        queue_.sync([this] { takeLook(); });
        const ContinuousClock::Instant done = clock.now();
        while (next <= done)
            next += lookInterval;
    }
}

void MeetingSpeakerMonitor::setPaused(bool paused) {
    std::lock_guard lock(pausedMutex_);
    paused_ = paused;
}

void MeetingSpeakerMonitor::hear(const std::vector<MeetingHostAudio>& audio) {
    std::lock_guard lock(heard_->mutex);
    heard_->audio = audio;
    heard_->isNew = true;
}

std::optional<SpeakerActivity> MeetingSpeakerMonitor::finish() {
    if (audioWatch_)
        audioWatch_->stop();
    bool first = false;
    std::optional<SpeakerActivity> activity;
    {
        std::lock_guard lock(recordedMutex_);
        if (!isStopped_) {
            isStopped_ = true;
            first = true;
            ticker_.request_stop();
        }
        activity = recorder_.activity();
    }
    if (first)
        queue_.async([this] {
            for (const std::string& line : gaps_.finish(now()))
                log(line);
            reader_.reset();
        });
    return activity;
}

std::optional<SpeakerActivity> MeetingSpeakerMonitor::currentActivity() {
    std::lock_guard lock(recordedMutex_);
    return recorder_.activity();
}

std::optional<SpeakerActivity::ShownSpeaker> MeetingSpeakerMonitor::speakerBetween(double from, double to) {
    std::optional<SpeakerActivity> activity = currentActivity();
    if (!activity)
        return std::nullopt;
    return activity->speakerBetween(from, to);
}

// --- The looks, on the queue.

void MeetingSpeakerMonitor::takeLook() {
    {
        std::lock_guard lock(recordedMutex_);
        if (isStopped_)
            return;
    }
    {
        std::lock_guard lock(pausedMutex_);
        if (paused_)
            return;
    }
    {
        std::lock_guard lock(heard_->mutex);
        if (heard_->isNew)
            nextTargetCheck_ = -std::numeric_limits<double>::infinity();
    }
    if (now() >= nextTargetCheck_) {
        try {
            chooseTarget();
        } catch (const std::exception& error) {
            // A desktop that fails to answer leaves the monitor as it was; the next choice tries again.
            if (noted_.insert("choice failed").second)
                log(std::string("could not choose what to follow (") + error.what() + ")");
        }
        nextTargetCheck_ = now() + (reader_ ? recheckWithReader : recheckWithoutReader);
    }

    const double t0 = now();
    std::optional<MeetingSnapshot> snapshot;
    if (reader_) {
        try {
            snapshot = reader_->look();
        } catch (const std::exception&) {
            // Readers do not throw; one that did saw nothing.
            snapshot.reset();
        }
    }
    const double t1 = now();
    {
        std::lock_guard lock(recordedMutex_);
        if (isStopped_)
            return;
        recorder_.record(snapshot, t1);
    }

    if (reader_) {
        const std::vector<std::string> lines =
            snapshot ? gaps_.seen(snapshot->isSelfMuted, std::string(MeetingAppDetector::rawValue(snapshot->app)),
                                  reader_->lastMuteMiss(), t1)
                     : gaps_.unseen(std::string(MeetingAppDetector::rawValue(reader_->app())), reader_->lastMiss(),
                                    t1 - t0, t1);
        for (const std::string& line : lines)
            log(line);
    }

    if (snapshot) {
        lastSeen_ = t1;
        if (!snapshot->participants.empty() || snapshot->isSelfMuted)
            lastSawMeeting_ = t1;
        const std::string app(MeetingAppDetector::rawValue(snapshot->app));
        if (loggedBlindness_) {
            log(app + " visible again");
            loggedBlindness_ = false;
        }
        const int others = static_cast<int>(std::count_if(snapshot->participants.begin(), snapshot->participants.end(),
                                                          [](const MeetingSnapshot::Participant& p) { return !p.isSelf; }));
        if (snapshot->isSelfMuted) {
            lastMuteRead_ = t1;
            if (selfMuted_ != snapshot->isSelfMuted) {
                selfMuted_ = snapshot->isSelfMuted;
                log(app + " shows you " + (*selfMuted_ ? "muted" : "unmuted"));
            }
        }
        publish(Status{snapshot->app, others > 0 && reader_->readsSpeakers() ? std::optional(others) : std::nullopt,
                       selfMuted_ == true, true, isMuteKnown(t1)});
    } else if (reader_) {
        if (lastSeen_ && t1 - *lastSeen_ > blindAfter) {
            if (!loggedBlindness_)
                log(std::string(MeetingAppDetector::rawValue(reader_->app())) + " not visible");
            loggedBlindness_ = true;
            publish(Status{reader_->app(), std::nullopt, selfMuted_ == true, false, isMuteKnown(t1)});
        }
    } else if (unreadable_) {
        publish(Status{*unreadable_, std::nullopt, false, true, isMuteKnown(t1)});
    } else if (followed_ && status_) {
        status_.reset();
        if (onStatus_)
            onStatus_(std::nullopt);
    }
}

bool MeetingSpeakerMonitor::isMuteKnown(double t) const {
    if (lastMuteRead_ && t - *lastMuteRead_ < muteTrusted)
        return true;
    return t - std::max(readerSince_, followedSince_) < muteTrusted;
}

void MeetingSpeakerMonitor::publish(const std::optional<Status>& status) {
    if (status == status_)
        return;
    if (status && ((!status_ && !status->isMuteKnown) || (status_ && status_->isMuteKnown != status->isMuteKnown))) {
        const std::string app(MeetingAppDetector::rawValue(status->app));
        log(app + " " + (status->isMuteKnown ? "says whether you're muted again"
                                             : "hasn't said whether you're muted for 30 s; your microphone is kept"));
    }
    status_ = status;
    if (onStatus_)
        onStatus_(status);
}

// --- What to follow.

void MeetingSpeakerMonitor::chooseTarget() {
    std::vector<MeetingHostAudio> audio;
    {
        std::lock_guard lock(heard_->mutex);
        heard_->isNew = false;
        audio = heard_->audio;
    }
    std::vector<Capturing> capturing;
    std::vector<MeetingHost> hosts;
    for (const MeetingHostAudio& entry : audio)
        if (entry.capturesInput) {
            const std::string bundleID =
                entry.host.kind == MeetingHost::Kind::browser ? entry.host.browserBundleID : entry.bundleID.value_or("");
            capturing.push_back({entry.host, bundleID});
            hosts.push_back(entry.host);
        }
    const auto isCapturing = [&hosts](const MeetingHost& host) {
        return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
    };
    std::erase_if(passedOver_, [&](const MeetingHost& host) { return !isCapturing(host); });
    std::erase_if(tabAnswers_, [&](const auto& answer) { return !isCapturing(MeetingHost::ofBrowser(answer.first)); });

    const double t = now();
    const MicrophoneHosts::Choice choice = MicrophoneHosts::choose(hosts, followed_, followedShowsMeeting(t), passedOver_);
    if (choice.kind == MicrophoneHosts::Choice::Kind::follow && choice.host) {
        const MeetingHost& host = *choice.host;
        if (followed_ && isCapturing(*followed_)) {
            passedOver_.insert(*followed_);
            log(logName(*followed_) + " shows no meeting while " + logName(host) + " holds the microphone");
        }
        passedOver_.erase(host);
        followed_ = host;
        followedHolds_ = false;
        followedSince_ = t;
    }

    if (followed_) {
        const auto entry = std::find_if(capturing.begin(), capturing.end(),
                                        [this](const Capturing& c) { return c.host == *followed_; });
        if (entry != capturing.end()) {
            const bool held = std::exchange(followedHolds_, true);
            ensureReader(*entry);
            if (reader_) {
                reader_->setHoldsMicrophone(true);
                if (!held)
                    reader_->searchAgain();
            }
            return;
        }
    }
    followedHolds_ = false;
    if (reader_)
        reader_->setHoldsMicrophone(false);
    if (followed_)
        return;
    // A huddle may hold a call before it takes the microphone.
    const bool slackCall = std::any_of(audio.begin(), audio.end(), [](const MeetingHostAudio& entry) {
        return entry.host == MeetingHost::ofApp(Kind::slack) && entry.holdsCall;
    });
    if (!slackCall)
        return;
    if (const auto pid = processBy(desktop_.readers.processOfKind, Kind::slack)) {
        followed_ = MeetingHost::ofApp(Kind::slack);
        followedSince_ = now();
        installReader(meetingReaderKey(Kind::slack, *pid), Kind::slack, *pid);
        unreadable_.reset();
    }
}

bool MeetingSpeakerMonitor::followedShowsMeeting(double t) const {
    if (reader_)
        return t - readerSince_ < meetingShownFor || (lastSawMeeting_ && t - *lastSawMeeting_ < meetingShownFor);
    if (followed_ && followed_->kind == MeetingHost::Kind::browser) {
        const auto answer = tabAnswers_.find(followed_->browserBundleID);
        return answer == tabAnswers_.end() || answer->second.kind != BrowserMeetings::TabAnswer::Kind::noMeeting;
    }
    return true;
}

void MeetingSpeakerMonitor::ensureReader(const Capturing& entry) {
    if (entry.host.kind == MeetingHost::Kind::browser) {
        ensureBrowserReader(entry.bundleID);
        return;
    }
    const Kind kind = entry.host.app;
    if (kind == Kind::zoom || kind == Kind::tencentMeeting || kind == Kind::slack) {
        const auto pid = processBy(desktop_.readers.processOfKind, kind);
        if (!pid) {
            dropReader();
            return;
        }
        installReader(meetingReaderKey(kind, *pid), kind, *pid);
        unreadable_.reset();
        return;
    }
    if (unreadable_ != kind) {
        log(std::string(MeetingAppDetector::rawValue(kind)) + " cannot be read; telling people apart by voice");
        unreadable_ = kind;
    }
    // The application's own process first, else any of its kind.
    std::optional<std::int32_t> pid;
    if (!entry.bundleID.empty())
        pid = processBy(desktop_.readers.processOf, entry.bundleID);
    if (!pid)
        pid = processBy(desktop_.readers.processOfKind, kind);
    if (!pid) {
        dropReader();
        return;
    }
    installReader(meetingReaderKey(kind, *pid), kind, *pid);
}

void MeetingSpeakerMonitor::ensureBrowserReader(const std::string& bundleID) {
    unreadable_.reset();
    const std::optional<BrowserMeetings::Browser> browser = BrowserMeetings::browser(bundleID);
    if (!browser) {
        dropReader();
        return;
    }
    const auto answer = tabAnswers_.find(bundleID);
    if (answer == tabAnswers_.end()) {
        askTabs(bundleID);
        dropReader();
        return;
    }
    using AnswerKind = BrowserMeetings::TabAnswer::Kind;
    const BrowserMeetings::TabAnswer& tab = answer->second;
    std::optional<std::string> noMeet;
    if (tab.kind == AnswerKind::noMeeting)
        noMeet = "no meeting tab";
    else if (tab.kind == AnswerKind::unknown && !browser->isChromium)
        noMeet = "pages that publish no class lists";
    else if (tab.kind == AnswerKind::meeting) {
        const Kind kind = tab.meeting ? tab.meeting->kind : Kind::googleMeet;
        if (kind != Kind::googleMeet || !browser->isChromium)
            noMeet = "a " + std::string(MeetingAppDetector::rawValue(kind)) + " tab";
    }
    if (noMeet) {
        note(bundleID, *noMeet);
        return;
    }
    const auto pid = processBy(desktop_.readers.processOf, bundleID);
    if (!pid) {
        dropReader();
        return;
    }
    installReader(meetingReaderKey(Kind::googleMeet, *pid), Kind::googleMeet, *pid);
}

void MeetingSpeakerMonitor::note(const std::string& bundleID, const std::string& what) {
    const std::string message = bundleID + " holds the microphone with " + what + "; no Google Meet to read, so voices name people";
    if (noted_.insert(message).second)
        log(message);
    dropReader();
}

void MeetingSpeakerMonitor::installReader(const std::string& key, Kind kind, std::int32_t pid) {
    if (readerKey_ == key)
        return;
    std::unique_ptr<MeetingAppReader> reader;
    if (desktop_.readers.makeReader)
        reader = desktop_.readers.makeReader(kind, pid, yourNames_);
    if (!reader) {
        dropReader();
        return;
    }
    reader_ = std::move(reader);
    readerKey_ = key;
    selfMuted_.reset();
    lastMuteRead_.reset();
    readerSince_ = now();
    lastSawMeeting_.reset();
    log("following " + keyName(key));
}

void MeetingSpeakerMonitor::dropReader() {
    if (!readerKey_)
        return;
    log("no longer following " + keyName(*readerKey_));
    reader_.reset();
    readerKey_.reset();
    selfMuted_.reset();
    lastMuteRead_.reset();
}

void MeetingSpeakerMonitor::askTabs(const std::string& bundleID) {
    if (!askingTabs_.insert(bundleID).second)
        return;
    std::weak_ptr<MeetingSpeakerMonitor> weak = weak_from_this();
    auto question = [weak, bundleID, ask = desktop_.readers.meetingTab] {
        BrowserMeetings::TabAnswer answer = ask ? ask(bundleID) : BrowserMeetings::TabAnswer{};
        if (auto self = weak.lock())
            self->queue_.async([monitor = self.get(), bundleID, answer] { monitor->takeTabAnswer(bundleID, answer); });
    };
    if (desktop_.runTask)
        desktop_.runTask(std::move(question));
    else
        std::thread(ThreadGuard::guarded("readers", std::move(question))).detach();
}

void MeetingSpeakerMonitor::takeTabAnswer(const std::string& bundleID, BrowserMeetings::TabAnswer answer) {
    askingTabs_.erase(bundleID);
    tabAnswers_[bundleID] = std::move(answer);
    nextTargetCheck_ = -std::numeric_limits<double>::infinity();
}

} // namespace corvanel
