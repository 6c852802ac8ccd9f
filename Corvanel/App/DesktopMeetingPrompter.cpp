#include "Corvanel/App/DesktopMeetingPrompter.h"

#include "Corvanel/App/DesktopMeetingApps.h"
#include "Corvanel/Calendar/CalendarAccess.h"
#include "Corvanel/Library/MeetingAppIcons.h"
#include "Corvanel/Prompts/MeetingJoiner.h"
#include "Corvanel/Prompts/MeetingPromptDesktop.h"
#include "Corvanel/Prompts/MeetingPromptWindow.h"
#include "Corvanel/Prompts/SystemTimeWatch.h"
#include "Corvanel/Session/SessionController.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelKit/Capture/SessionClock.h"
#include "CorvanelKit/Detection/MeetingAudioMonitor.h"
#include "CorvanelKit/Readers/MeetingRoster.h"
#include "Platform/Audio/PulseSoundServer.h"

#include <QDBusConnection>
#include <QQmlEngine>

#include <mutex>

namespace corvanel {

namespace {

Task<void> prompterRunThen(Task<void> work, std::function<void()> done) {
    co_await std::move(work);
    if (done)
        done();
}

class SessionPromptRecorder final : public MeetingPrompter::Recorder {
public:
    explicit SessionPromptRecorder(SessionController& session) : session_(session) {}

    MeetingPrompter::Phase phase() const override { return session_.phase(); }
    bool isPaused() const override { return session_.isPaused(); }
    bool refusesNewRecording() const override {
        const PassQueue::Holds holds = session_.passes().holds();
        return holds.contains(PassQueue::Holds::libraryImport()) || holds.contains(PassQueue::Holds::modelRemoval());
    }
    std::optional<Date> effectiveRecordingStart() const override { return session_.effectiveRecordingStart(); }
    std::optional<Date> pausedAt() const override {
        return session_.recording() ? session_.recording()->pausedAt() : std::nullopt;
    }
    std::optional<UUID> liveMeetingID() const override { return session_.liveMeetingID(); }
    std::optional<Meeting> meeting(const UUID& id) const override {
        for (const Meeting& meeting : session_.meetings())
            if (meeting.id == id)
                return meeting;
        return std::nullopt;
    }
    std::optional<MeetingPrompter::DetectedMeeting> detectedMeeting() const override {
        return session_.detectedMeeting();
    }
    void setDetectedMeeting(std::optional<MeetingPrompter::DetectedMeeting> meeting) override {
        session_.setDetectedMeeting(std::move(meeting));
    }
    void toggleRecording(std::function<void()> done) override {
        session_.tasks().start([this, done](std::stop_token) { return prompterRunThen(session_.toggleRecording(), done); });
    }
    void stopRecording(std::function<void()> done) override {
        session_.tasks().start([this, done](std::stop_token) { return prompterRunThen(session_.stopRecording(), done); });
    }
    void pause(std::function<void()> done) override {
        session_.tasks().start([this, done](std::stop_token) { return prompterRunThen(session_.pause(), done); });
    }
    void resume(std::function<void()> done) override {
        session_.tasks().start([this, done](std::stop_token) { return prompterRunThen(session_.resume(), done); });
    }
    void setHooks(std::function<void()> stateChanged, std::function<void()> speech,
                  std::function<void(std::uint64_t, std::uint64_t)> speechWhilePaused) override {
        session_.onRecordingStateChange = std::move(stateChanged);
        session_.onSpeech = std::move(speech);
        if (speechWhilePaused)
            session_.onSpeechWhilePaused = [heard = std::move(speechWhilePaused)](const PausedVoices::Speech& speech) {
                heard(speech.start, speech.end);
            };
        else
            session_.onSpeechWhilePaused = nullptr;
    }

private:
    SessionController& session_;
};

class EngineAudioWatch final : public MeetingPrompter::AudioWatch {
public:
    EngineAudioWatch(std::shared_ptr<MeetingAudioMonitor::Engine> engine, MeetingPrompter::AudioReport report)
        : monitor_(std::move(engine), [report = std::move(report)](const std::vector<MeetingHostAudio>& list) {
              report(list);
          }) {}
    void start() override { monitor_.start(); }
    void stop() override { monitor_.stop(); }

private:
    MeetingAudioMonitor monitor_;
};

// The readers' roster of one offer's host, made and asked off the main thread, one question at a time
// (the prompter asks again only once it has its answer).
class ReaderPromptRoster final : public MeetingPrompter::Roster {
public:
    ReaderPromptRoster(MeetingHost host, std::vector<std::string> names, SessionController& session)
        : shared_(std::make_shared<Shared>()), session_(session) {
        shared_->host = std::move(host);
        shared_->names = std::move(names);
    }

    void otherParticipantNames(std::function<void(std::optional<std::vector<std::string>>)> done) override {
        MainQueue* queue = session_.services().mainQueue;
        session_.background().run([shared = shared_, queue, done = std::move(done)] {
            std::optional<std::vector<std::string>> names;
            {
                std::lock_guard lock(shared->mutex);
                if (!shared->made) {
                    shared->made = true;
                    shared->roster = MeetingRoster::make(shared->host, shared->names);
                }
                if (shared->roster)
                    names = shared->roster->otherParticipantNames();
            }
            queue->post([done, names] { done(names); });
        });
    }

private:
    struct Shared {
        std::mutex mutex;
        MeetingHost host;
        std::vector<std::string> names;
        bool made = false;
        std::unique_ptr<MeetingRoster> roster;
    };
    std::shared_ptr<Shared> shared_;
    SessionController& session_;
};

} // namespace

std::shared_ptr<void> DesktopMeetingPrompter::observeCalendar(CalendarAccess& access, MainQueue& queue,
                                                             std::function<void()> changed) {
    // The token is the connections themselves: one that held nothing would read as no observation at all,
    // and be dropped, and its deleter would end the connections as soon as they were made.
    struct Connections {
        std::vector<QMetaObject::Connection> list;
        ~Connections() {
            for (const auto& connection : list)
                QObject::disconnect(connection);
        }
    };
    auto connections = std::make_shared<Connections>();
    // Told after the access object has finished its own change.
    auto later = [queue = &queue, changed = std::move(changed)] { queue->post(changed); };
    connections->list.push_back(QObject::connect(&access, &CalendarAccess::statusChanged, later));
    connections->list.push_back(QObject::connect(&access, &CalendarAccess::revisionChanged, later));
    return connections;
}

std::unique_ptr<MeetingPrompter::Recorder> DesktopMeetingPrompter::recorder(SessionController& session) {
    return std::make_unique<SessionPromptRecorder>(session);
}

std::unique_ptr<MeetingPrompter> DesktopMeetingPrompter::make(SessionController& session,
                                                              std::function<QQmlEngine*()> engine) {
    SessionServices& services = session.services();
    MainQueue* queue = services.mainQueue;
    MeetingPrompter::Surroundings made;
    made.mainQueue = queue;
    made.defaults = services.defaults;
    made.seconds = [clock = services.continuousNow] { return std::chrono::duration<double>(clock()).count(); };
    made.now = services.now;
    made.hostTimeAge = [](std::uint64_t hostTime) { return -hostTimeAges(hostTime, hostTime, 0.0).first; };
    made.background = [&session](std::function<void()> work) { session.background().run(std::move(work)); };

    // The controller's own meeting applications: one audio engine and one reader of browser tabs.
    if (auto apps = std::dynamic_pointer_cast<DesktopMeetingApps>(services.meetingApps)) {
        made.watchAudio = [apps](MeetingPrompter::AudioReport report) -> std::unique_ptr<MeetingPrompter::AudioWatch> {
            return std::make_unique<EngineAudioWatch>(apps->audioEngine(), std::move(report));
        };
        made.tabAnswer = [apps, queue, &session](const BrowserMeetings::Browser& browser,
                                                  std::function<void(BrowserMeetings::TabAnswer)> done) {
            session.background().run([apps, queue, id = browser.bundleID, done = std::move(done)] {
                BrowserMeetings::TabAnswer answer = apps->tabAnswer(id);
                queue->post([done, answer] { done(answer); });
            });
        };
    } else {
        FileLog::write("prompts: this computer's meeting apps cannot be watched");
    }
    made.yourNames = [&session] { return session.store().yourNamesInMeetingApps(); };
    made.makeRoster = [&session](const MeetingHost& host,
                                 std::vector<std::string> names) -> std::shared_ptr<MeetingPrompter::Roster> {
        return std::make_shared<ReaderPromptRoster>(host, std::move(names), session);
    };

    if (auto calendar = std::dynamic_pointer_cast<CalendarAccess>(services.calendar)) {
        CalendarAccess* access = calendar.get();
        made.calendar.isAllowed = [calendar] { return calendar->status() == CalendarAccess::Status::allowed; };
        made.calendar.revision = [calendar] { return static_cast<std::int64_t>(calendar->revision()); };
        made.calendar.upcomingEvents = [calendar](Date from, Date to) { return calendar->upcomingEvents(from, to); };
        made.calendar.recheck = [calendar] { calendar->updateStatus(); };
        made.calendar.observe = [access, queue](std::function<void()> changed) {
            return observeCalendar(*access, *queue, std::move(changed));
        };
    }

    // One sound-server connection for the chimes, made at the first.
    struct Chimes {
        std::mutex mutex;
        std::shared_ptr<platform::SoundOutput> server;
    };
    auto chimes = std::make_shared<Chimes>();
    made.makeWindow = [engine = std::move(engine), queue, chimes](bool visibleToCaptures, std::function<void(bool)> hover) {
        MeetingPromptDesktop::Context context;
        context.engine = engine();
        context.mainQueue = queue;
        context.bus = QDBusConnection::sessionBus();
        context.soundOutput = [chimes]() -> std::shared_ptr<platform::SoundOutput> {
            std::lock_guard lock(chimes->mutex);
            if (!chimes->server) {
                try {
                    chimes->server = std::make_shared<platform::PulseSoundServer>();
                } catch (const std::exception& error) {
                    FileLog::write(std::string("prompts: no sound server for the chime (") + error.what() + ")");
                }
            }
            return chimes->server;
        };
        return MeetingPromptDesktop::window(std::move(context), visibleToCaptures, std::move(hover));
    };
    UserDefaults* defaults = services.defaults;
    made.join = [defaults](const MeetingLink& link, const std::optional<std::string>& account) {
        MeetingJoiner(*defaults, MeetingJoiner::desktop()).join(link, account);
    };
    made.installedApplication = [](MeetingAppDetector::Kind kind) -> std::optional<std::string> {
        if (auto url = MeetingAppIcons::shared().applicationURL(kind))
            return url->toStdString();
        return std::nullopt;
    };
    made.applicationForBundleID = [](const std::string& bundleID) -> std::optional<std::string> {
        if (auto path = MeetingAppIcons::entryLocation(QString::fromStdString(bundleID)))
            return path->toStdString();
        return std::nullopt;
    };
    made.watchSystemTime = [](std::function<void()> changed) -> std::shared_ptr<void> {
        return std::make_shared<SystemTimeWatch>(QDBusConnection::systemBus(), std::move(changed));
    };
    return std::make_unique<MeetingPrompter>(recorder(session), std::move(made));
}

} // namespace corvanel
