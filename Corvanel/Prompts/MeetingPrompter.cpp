/*
 * Decides when the recording prompt appears, what it says and what each answer does to the
 * recorder. App audio, recorder hooks, calendar changes and settings lead to evaluate(), which
 * brings the policy up to date, refreshes the calendar offer, turns the policy's suggestion into a
 * card and books its own next run. The calendar offer (upcoming_) and the policy's suggestion
 * (offered_) share one prompt_ and one window, and the calendar offer takes precedence for a call
 * that starts. Late steps compare a generation counter or lock alive_ before acting, so a replaced
 * offer or a destroyed prompter is left alone. Code that settles a suggestion tells the policy
 * first, then clears offered_, so that the next suggestion counts as new.
 */
#include "Corvanel/Prompts/MeetingPrompter.h"

#include "Corvanel/Prompts/MeetingJoiner.h"
#include "Corvanel/Prompts/MeetingPromptWindow.h"
#include "Corvanel/Settings/MeetingSettings.h"
#include "Corvanel/Shell/SpeakerIdentification.h"
#include "CorvanelCore/Calendar/CalendarMatch.h"
#include "CorvanelCore/Calendar/CalendarReminders.h"
#include "CorvanelCore/Foundation/DefaultsWatch.h"
#include "CorvanelCore/Foundation/MainQueue.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelCore/MeetingApps/MeetingTitles.h"
#include "Platform/Text/LocalCalendar.h"
#include "Platform/Text/TimeIntervalFormat.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace corvanel {

namespace {


using PrompterAppKind = MeetingAppDetector::Kind;

constexpr double unansweredSeconds = 180;
constexpr double pillCollapseDelay = 0.4;
constexpr double calendarFoldDelay = 180;
// Seconds: a read of the calendar is kept for 4 hours and covers 6 hours back and 26 hours ahead.
// A list read at 08:00 reaches 10:00 the next day, so even at its oldest, at noon, it still looks
// 22 hours ahead.
constexpr double calendarReadAge = 14400;
constexpr double calendarReadBack = 21600;
constexpr double calendarReadAhead = 93600;
// While the recorder refuses a start, no due meeting is offered, and nothing in the calendar says
// when that ends; the calendar check is therefore repeated after this many seconds.
constexpr double busyRecheck = 5;
constexpr double accessRecheck = 60;
// Seconds before each look at a new offer's title. Each wait after the first begins when the look
// before it has its answers, so the fourth look comes at least 0.5 + 3 + 6 + 12 = 21.5 s after the
// offer.
constexpr double titleLookWaits[] = {0.5, 3, 6, 12};

// Kinds for which calendarPrompt() looks up no installed application; their card falls back to a
// tile.
bool prompterWebOnly(PrompterAppKind kind) { return kind == PrompterAppKind::googleMeet || kind == PrompterAppKind::whereby || kind == PrompterAppKind::jitsi; }

std::string prompterAppName(PrompterAppKind kind) { return std::string(MeetingAppDetector::displayName(kind)); }

// The "Name" of a desktop entry's main group; none when the file has none.
std::optional<std::string> prompterEntryName(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::string line;
    bool inMain = false;
    while (std::getline(in, line)) {
        // With a carriage return left on, "[Desktop Entry]" would not compare equal below and the
        // name would end in a stray character.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            // Any other group header switches this off again, so the "Name=" of a desktop action
            // is not taken for the application's.
            inMain = line == "[Desktop Entry]";
            continue;
        }
        // The "=" must follow "Name" directly, so a localized "Name[de]=" is passed over. An empty
        // "Name=" is five characters long and is skipped too; the reading goes on.
        if (inMain && line.rfind("Name=", 0) == 0 && line.size() > 5)
            return line.substr(5);
    }
    return std::nullopt;
}

// The size test comes first because the subtraction is unsigned: a text shorter than the ending
// would wrap round to a huge position.
bool prompterEndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

// --- The offer's derived values.

std::optional<CalendarEvent> MeetingPrompter::CalendarOffer::joinableEvent() const {
    // The event a single join button can stand for. Two events give none, since neither can be
    // picked for the user; nor does an event without a link or one already joined.
    if (events.size() != 1 || !events.front().link || joined.count(events.front().id))
        return std::nullopt;
    return events.front();
}

// The one event the offer surely stands for: its single event, or the only joined one of several.
// With A and B offered, joining B gives B, while joining both or neither gives none.
std::optional<CalendarEvent> MeetingPrompter::CalendarOffer::event() const {
    if (events.size() == 1)
        return events.front();
    std::optional<CalendarEvent> only;
    for (const CalendarEvent& candidate : events)
        if (joined.count(candidate.id)) {
            if (only)
                return std::nullopt;
            only = candidate;
        }
    return only;
}

// True while there is still something to join: no call is attached, nothing was joined, and at
// least one event has a link. Recording from the card keeps the offer standing on this ground.
bool MeetingPrompter::CalendarOffer::awaitsJoin() const {
    return !host && joined.empty() &&
           std::any_of(events.begin(), events.end(), [](const CalendarEvent& e) { return e.link.has_value(); });
}

// Three minutes after the earliest start: a meeting at 10:00 folds at 10:03. Without events the
// offer's own time stands in for the start.
Date MeetingPrompter::CalendarOffer::foldTime() const {
    if (events.empty())
        return since.addingTimeInterval(calendarFoldDelay);
    Date earliest = events.front().start;
    for (const CalendarEvent& e : events)
        earliest = std::min(earliest, e.start);
    return earliest.addingTimeInterval(calendarFoldDelay);
}

// The latest end, so an offer of two meetings is looked at again when the longer one is over. An
// offer without events has ended as soon as it was made.
Date MeetingPrompter::CalendarOffer::endTime() const {
    if (events.empty())
        return since;
    Date latest = events.front().end;
    for (const CalendarEvent& e : events)
        latest = std::max(latest, e.end);
    return latest;
}

// --- Settings and texts.

bool MeetingPrompter::offersToRecordMeetings(const UserDefaults& defaults) {
    // A setting that was never stored counts as on, here and in the two getters below.
    return defaults.boolean(MeetingSettings::offersToRecordKey).value_or(true);
}

bool MeetingPrompter::offersToStopRecordings(const UserDefaults& defaults) {
    return defaults.boolean(MeetingSettings::offersToStopKey).value_or(true);
}

bool MeetingPrompter::playsPromptSound(const UserDefaults& defaults) {
    return defaults.boolean(MeetingSettings::playsPromptSoundKey).value_or(true);
}

// Seconds before a meeting's start at which it is offered. None means calendar meetings are never
// offered, which differs from 0, an offer at the start itself. A missing value and a number not
// listed here both give 60.
std::optional<double> MeetingPrompter::storedCalendarLead(const UserDefaults& defaults) {
    const std::optional<std::int64_t> stored = defaults.integer(MeetingSettings::calendarOfferTimingKey);
    if (!stored)
        return 60.0;
    switch (*stored) {
    case 0:
        return 0.0;
    case 120:
        return 120.0;
    case 300:
        return 300.0;
    case -1:
        return std::nullopt;
    default:
        return 60.0;
    }
}

std::string MeetingPrompter::justStartedText(PrompterAppKind kind) {
    return "Just started in " + prompterAppName(kind) + ". Record it?";
}

// refreshRinging() recognizes a ringing card by comparing its detail with this text, so a ringing
// card must take its detail from here and not from a copy of the wording.
std::string MeetingPrompter::ringingText(PrompterAppKind kind) { return "Ringing in " + prompterAppName(kind) + ". Record it?"; }

// Prefers the name inside a desktop entry and falls back to the file name without its ending, so
// an unreadable ".../Call.desktop" still gives "Call". A path that ends in a slash has no file
// name and gives none.
std::optional<std::string> MeetingPrompter::appDisplayName(const std::optional<std::string>& path) {
    if (!path || path->empty())
        return std::nullopt;
    if (prompterEndsWith(*path, ".desktop"))
        if (std::optional<std::string> name = prompterEntryName(*path))
            return name;
    std::string name = std::filesystem::path(*path).filename().string();
    // 8 is the length of ".desktop". A file called just ".desktop" is left empty by this and gives
    // none below.
    if (prompterEndsWith(name, ".desktop"))
        name.resize(name.size() - 8);
    if (name.empty())
        return std::nullopt;
    return name;
}

// A desktop entry's file name without ".desktop" serves as the application's identifier; a path of
// another form has none. The ending holds no slash, so a path that ends with it has a file name at
// least 8 long and the resize cannot wrap.
std::optional<std::string> MeetingPrompter::bundleIDOfPath(const std::optional<std::string>& path) {
    if (!path || !prompterEndsWith(*path, ".desktop"))
        return std::nullopt;
    std::string name = std::filesystem::path(*path).filename().string();
    name.resize(name.size() - 8);
    if (name.empty())
        return std::nullopt;
    return name;
}

// Names a host in the log: the app's raw value, or the browser's bundle identifier.
std::string MeetingPrompter::hostID(const MeetingHost& host) {
    return host.kind == MeetingHost::Kind::app ? std::string(MeetingAppDetector::rawValue(host.app))
                                               : host.browserBundleID;
}

// Host and uses for the log, the uses joined by "+": microphone and call without sound read
// "mic+call" after the host's name.
std::string MeetingPrompter::hostAudioText(const MeetingHostAudio& audio) {
    std::string flags;
    auto add = [&flags](bool on, const char* word) {
        if (!on)
            return;
        if (!flags.empty())
            flags += "+";
        flags += word;
    };
    add(audio.capturesInput, "mic");
    add(audio.playsOutput, "sound");
    add(audio.holdsCall, "call");
    return hostID(audio.host) + " " + flags;
}

// A title that is not empty: the event's own, else the default one for its link's service, else
// one made from the time of day at which the event starts, not the current time.
std::string MeetingPrompter::calendarTitle(const CalendarEvent& event) {
    if (!event.title.empty())
        return event.title;
    if (event.link) {
        std::string title = MeetingTitles::defaultMeetingTitle(event.link->kind);
        if (!title.empty())
            return title;
    }
    return MeetingTitles::timeOfDayMeetingTitle(event.start, platform::LocalCalendar());
}

std::string MeetingPrompter::calendarTimeText(const CalendarEvent& event) {
    return platform::TimeIntervalFormat::shortTimes(event.start.timeIntervalSince1970(),
                                                    event.end.timeIntervalSince1970());
}

std::optional<std::string> MeetingPrompter::faceTimePath(PrompterAppKind) { return std::nullopt; }

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a kind is added. The return below it covers a value outside the enumeration.
const char* MeetingPrompter::kindName(Prompt::Kind kind) {
    switch (kind) {
    case Prompt::Kind::start:
        return "start";
    case Prompt::Kind::stop:
        return "stop";
    case Prompt::Kind::quiet:
        return "quiet";
    case Prompt::Kind::upcoming:
        return "upcoming";
    case Prompt::Kind::paused:
        return "paused";
    case Prompt::Kind::resume:
        return "resume";
    }
    return "start";
}

// Completes the log sentence that offer() begins with "prompts: offered to ".
const char* MeetingPrompter::offerPhrase(Prompt::Kind kind) {
    switch (kind) {
    case Prompt::Kind::start:
        return "record";
    case Prompt::Kind::stop:
        return "stop";
    case Prompt::Kind::quiet:
        return "stop, no one having spoken for a minute";
    case Prompt::Kind::upcoming:
        return "join and record a calendar meeting";
    case Prompt::Kind::paused:
        return "resume or stop the paused recording";
    case Prompt::Kind::resume:
        return "resume the paused recording, someone speaking again";
    }
    return "record";
}

// --- Making and starting.

MeetingPrompter::MeetingPrompter(std::unique_ptr<Recorder> recorder, Surroundings surroundings)
    : session_(std::move(recorder)), surroundings_(std::move(surroundings)) {
    // Times given to the policy count from this moment, so the clock has to be read before
    // anything calls nowSeconds().
    epoch_ = surroundings_.seconds();
    // Read here so that the first watchAudio() finds the stored lead unchanged and does not log it
    // as a change.
    calendarLead_ = storedCalendarLead(*surroundings_.defaults);
}

MeetingPrompter::~MeetingPrompter() {
    // Goes first: from here on, callbacks that lock alive_ find it gone and leave the dying object
    // alone. Then the watch is stopped and the recorder's hooks are emptied while both members
    // still exist.
    alive_.reset();
    if (monitor_)
        monitor_->stop();
    if (session_)
        session_->setHooks({}, {}, {});
}

// Seconds since the prompter was made, the scale for the policy and for the access recheck.
// Calendar times use nowDate() instead; the two must not be mixed.
double MeetingPrompter::nowSeconds() const { return surroundings_.seconds() - epoch_; }

Date MeetingPrompter::nowDate() const { return surroundings_.now(); }

bool MeetingPrompter::isRecording() const { return session_->phase().kind == Phase::Kind::recording; }

// Starting, finishing, or idle while the pass queue holds new recordings back.
bool MeetingPrompter::recorderRefusesStart() const {
    const Phase::Kind kind = session_->phase().kind;
    if (kind == Phase::Kind::starting || kind == Phase::Kind::finishing)
        return true;
    return kind == Phase::Kind::idle && session_->refusesNewRecording();
}

// Posts a step that is dropped if the prompter is gone by then, which is why callers may capture a
// bare `this`. A negative delay counts as 0, and a delay of 0 still goes through the queue. 0.4 s
// becomes 400,000,000 ns.
void MeetingPrompter::after(double seconds, std::function<void()> step) {
    std::weak_ptr<int> alive = alive_;
    surroundings_.mainQueue->post(
        [alive, step = std::move(step)] {
            if (alive.lock())
                step();
        },
        std::chrono::nanoseconds(static_cast<std::int64_t>(std::max(0.0, seconds) * 1e9)));
}

void MeetingPrompter::start() {
    // A second call does nothing, so the hooks and observers are put in place once.
    if (started_)
        return;
    started_ = true;
    std::weak_ptr<int> alive = alive_;
    // The hooks report, in order, a change to evaluate, speech in the running recording, and a
    // span of speech heard during a pause.
    session_->setHooks(
        [this, alive] {
            if (alive.lock())
                evaluate();
        },
        [this, alive] {
            if (alive.lock())
                heardSpeech();
        },
        [this, alive](std::uint64_t start, std::uint64_t end) {
            if (alive.lock())
                heardWhilePaused(start, end);
        });
    // Settings changes go to watchAudio(), which also rereads the calendar lead; it returns early
    // when nothing it depends on has changed.
    defaultsObserver_ = std::make_unique<DefaultsWatch>(*surroundings_.defaults, std::vector<std::string>{},
                                                        *surroundings_.mainQueue, [this, alive] {
                                                            if (alive.lock())
                                                                watchAudio();
                                                        });
    watchAudio();
    watchCalendar();
}

// --- Following the settings.

void MeetingPrompter::watchAudio() {
    const UserDefaults& defaults = *surroundings_.defaults;
    const std::optional<double> lead = storedCalendarLead(defaults);
    // Handled before the audio switches, because the early returns below would otherwise skip a
    // change of the lead alone.
    if (lead != calendarLead_) {
        calendarLead_ = lead;
        FileLog::write(lead ? "prompts: calendar meetings offered " + std::to_string(static_cast<long long>(*lead)) +
                                  " s before they start"
                            : std::string("prompts: calendar meetings offered never"));
        evaluate();
    }
    const bool offersStart = offersToRecordMeetings(defaults);
    const bool offersStop = offersToStopRecordings(defaults);
    // The policy's own flags are the memory of the last settings, so they are compared before they
    // are overwritten.
    const bool changed = offersStart != policy_.offersStart || offersStop != policy_.offersStop;
    if (changed) {
        policy_.offersStart = offersStart;
        policy_.offersStop = offersStop;
    }
    if (!offersStart && !offersStop) {
        // Nothing is wanted and nothing runs, so the log line and the emptying below are not
        // repeated.
        if (!changed && !monitor_)
            return;
        FileLog::write("prompts: not watching meeting apps' audio");
        if (monitor_) {
            // Clearing monitor_ matters beyond freeing it: a report still waiting in the queue is
            // dropped when it finds no monitor.
            monitor_->stop();
            monitor_.reset();
        }
        // An empty list takes every host away from the policy; otherwise the last report would
        // stand for ever, with no watch left to correct it.
        audioChanged({});
        evaluate();
        return;
    }
    if (!changed && monitor_)
        return;
    FileLog::write(std::string("prompts: watching meeting apps' audio — offering to record ") +
                   (offersStart ? "on" : "off") + ", to stop " + (offersStop ? "on" : "off"));
    if (!monitor_ && surroundings_.watchAudio) {
        std::weak_ptr<int> alive = alive_;
        MainQueue* queue = surroundings_.mainQueue;
        // The queue is captured by itself because this callback runs on another thread, where the
        // prompter's members must not be touched. alive_ and monitor_ are looked at once the
        // report has reached the main queue.
        monitor_ = surroundings_.watchAudio([this, alive, queue](std::vector<MeetingHostAudio> list) {
            // Reports come on the watch's own thread.
            queue->post([this, alive, list = std::move(list)]() mutable {
                if (alive.lock() && monitor_)
                    audioChanged(std::move(list));
            });
        });
        if (monitor_)
            monitor_->start();
    }
    evaluate();
}

// --- Audio, ringing and speech.

void MeetingPrompter::audioChanged(std::vector<MeetingHostAudio> list) {
    // Compared for the log alone. The policy is given each report, changed or not, with the time
    // it came.
    if (list != audio_) {
        if (list.empty()) {
            FileLog::write("prompts: no meeting app uses audio");
        } else {
            std::string line = "prompts: ";
            for (std::size_t i = 0; i < list.size(); ++i)
                line += (i ? ", " : "") + hostAudioText(list[i]);
            FileLog::write(line);
        }
    }
    audio_ = std::move(list);
    // Paths are added and never taken out here, so a stop offer can still show the application
    // after its host has left the audio list.
    for (const MeetingHostAudio& entry : audio_)
        if (entry.appPath)
            appPaths_[entry.host] = *entry.appPath;
    policy_.observe(audio_, nowSeconds());
    evaluate();
    // Comes after evaluate(), which may have just put up or replaced the start card whose text is
    // checked here.
    refreshRinging();
}

// Three answers: none when the host is not listed or uses neither microphone nor call, true when
// it holds a call without the microphone, false once it captures input. Call and microphone
// together therefore give false.
std::optional<bool> MeetingPrompter::isRinging(const MeetingHost& host) const {
    const auto entry =
        std::find_if(audio_.begin(), audio_.end(), [&host](const MeetingHostAudio& a) { return a.host == host; });
    if (entry == audio_.end() || (!entry->capturesInput && !entry->holdsCall))
        return std::nullopt;
    return entry->holdsCall && !entry->capturesInput;
}

// Turns a card from "Ringing in" to "Just started in" once the call is taken. It goes one way:
// after the change the detail no longer matches the ringing text, so later reports leave it be.
void MeetingPrompter::refreshRinging() {
    if (!prompt_ || prompt_->kind != Prompt::Kind::start || !prompt_->host || prompt_->host->kind != MeetingHost::Kind::app)
        return;
    const PrompterAppKind kind = prompt_->host->app;
    // An empty optional is not equal to false, so a host that has dropped out of the audio also
    // returns here and keeps its ringing text.
    if (prompt_->detail != ringingText(kind) || isRinging(*prompt_->host) != false)
        return;
    prompt_->detail = justStartedText(kind);
    if (window_)
        window_->update(*prompt_);
}

void MeetingPrompter::heardSpeech() {
    // The policy hears of the speech before evaluate() asks it for a suggestion.
    policy_.heard(nowSeconds());
    // Speech settles that the recording goes on, so the pill left by "keep recording" has done its
    // work. Under the pointer it stays until the pointer leaves.
    if (isKeptRecording_) {
        if (isHovered_)
            hidesOnExit_ = true;
        else
            dismiss();
    }
    evaluate();
}

void MeetingPrompter::heardWhilePaused(std::uint64_t start, std::uint64_t end) {
    const double now = nowSeconds();
    // Turns host times into the policy's scale by way of their age: at 100 s, a span whose ends
    // are 4 s and 1 s old becomes 96 to 99.
    policy_.heardWhilePaused(now - surroundings_.hostTimeAge(start), now - surroundings_.hostTimeAge(end));
    evaluate();
}

// --- Evaluating.

void MeetingPrompter::evaluate() {
    // One reading of the clock serves the whole pass, so the policy's state, its answer and the
    // next check agree. The recorder's state is set before update(), which builds on it.
    const double now = nowSeconds();
    MeetingPromptPolicy::Recording state = MeetingPromptPolicy::Recording::idle;
    if (isRecording())
        state = MeetingPromptPolicy::Recording::recording;
    else if (recorderRefusesStart())
        state = MeetingPromptPolicy::Recording::busy;
    policy_.setRecording(state, now);
    policy_.setPaused(session_->isPaused(), now);

    // A card that shows a recording's time follows the recorder. While a pause is still under way
    // the recorder may have no pause date yet; the one shown since the button was pressed is then
    // kept, or the card's clock would start running again.
    if (window_ && window_->model().recordingStart()) {
        window_->model().setRecordingStart(session_->effectiveRecordingStart());
        if (std::optional<Date> pausedAt = session_->pausedAt())
            window_->model().setRecordingPausedAt(pausedAt);
        else if (!pausing_)
            window_->model().setRecordingPausedAt(std::nullopt);
    }

    const std::optional<double> next = policy_.update(now);

    const bool pausedRecording = isRecording() && session_->isPaused();
    // The kept pill belongs to a running recording, so it goes when that ends or is paused.
    if (isKeptRecording_ && (!isRecording() || session_->isPaused()))
        dismiss();
    // The wish for a paused pill ends with the pause. pausing_ holds this off while the recorder
    // has not yet reported the pause that was asked for.
    if (keepsPausedPill_ && !pausing_ && !pausedRecording) {
        keepsPausedPill_ = false;
        if (prompt_ && prompt_->kind == Prompt::Kind::paused)
            dismiss();
    }

    // Comes before offerSuggestion(), which chooses between attaching a call and showing a card of
    // its own by whether upcoming_ is set.
    updateCalendarOffer();
    offerSuggestion(policy_.suggestion);

    // Puts a standing offer back when the steps above left no card. No chime, as it is not new.
    if (upcoming_ && !prompt_)
        showCalendarOffer(false);
    else if (keepsPausedPill_ && !prompt_)
        showPausedPill(std::nullopt);

    publishDetectedMeeting();

    // The next pass is due at the earlier of the policy's own moment and the time the detected
    // host stops counting as active, when its meeting has to be withdrawn.
    std::optional<double> moment = next;
    if (detected_)
        if (std::optional<double> deadline = policy_.activityDeadline(detected_->first, now))
            moment = moment ? std::min(*moment, *deadline) : *deadline;
    // Raised even when no check follows, so that a check booked by an earlier pass comes to
    // nothing.
    const std::uint64_t generation = ++checkGeneration_;
    // The extra 0.05 s puts the check just past the moment, and the floor keeps an overdue one
    // from spinning: at 10.0 a moment of 12.0 waits 2.05 s, and one of 9.9 waits 0.05 s.
    if (moment)
        after(std::max(*moment - now + 0.05, 0.05), [this, generation] {
            if (generation == checkGeneration_)
                evaluate();
        });
}

void MeetingPrompter::offerSuggestion(const std::optional<Suggestion>& suggestion) {
    // evaluate() runs often with the same suggestion; acting on changes alone keeps the card from
    // being shown and chimed again on each pass.
    if (suggestion == offered_)
        return;
    offered_ = suggestion;
    cancelOfferTasks();
    if (!suggestion) {
        // With the suggestion gone, the card falls back to the calendar offer, then to the paused
        // pill. A kept recording's pill stays as it is, and anything else is dismissed.
        if (upcoming_) {
            if (!prompt_ || prompt_->kind != Prompt::Kind::upcoming)
                showCalendarOffer(false);
        } else if (keepsPausedPill_) {
            if (!prompt_ || prompt_->kind != Prompt::Kind::paused)
                showPausedPill(std::nullopt);
        } else if (!isKeptRecording_) {
            dismiss();
        }
        return;
    }
    switch (suggestion->kind) {
    case Suggestion::Kind::start:
        // A call that starts while a calendar offer stands is taken as that meeting's call and
        // joins its card. Start and stop suggestions must carry a host, as it is read unchecked.
        if (upcoming_)
            calendarCallStarted(*suggestion->host);
        else
            offerToRecord(*suggestion->host);
        break;
    case Suggestion::Kind::stop:
        offerToStop(*suggestion->host);
        break;
    case Suggestion::Kind::quiet:
        offerQuiet();
        break;
    case Suggestion::Kind::resume:
        offerResume();
        break;
    }
}

// --- Offers of the call half.

std::pair<std::optional<Meeting::Event>, bool>
MeetingPrompter::matchCalendarEvent(PrompterAppKind kind, const std::optional<std::string>& meetCode) const {
    // Finds the calendar event a call starting now belongs to, and whether that is certain. It
    // searches the list updateCalendarOffer() last read, which is empty when calendar offers are
    // switched off.
    if (!surroundings_.calendar.isAllowed())
        return {std::nullopt, false};
    CalendarMatch::Recording recording;
    recording.start = nowDate();
    recording.app = kind;
    recording.meetCode = meetCode;
    const std::optional<CalendarEvent> event = CalendarMatch::bestEvent(recording, calendarEvents_);
    if (!event)
        return {std::nullopt, false};
    // Certain only when the tab and the event's link carry the same Meet code. The first test
    // keeps two missing codes from counting as equal; a match by time and app alone stays a guess.
    const bool certain = meetCode && event->link && event->link->kind == PrompterAppKind::googleMeet &&
                         event->link->linkMeetCode() == meetCode;
    return {event->meetingEvent(), certain};
}

std::optional<std::string> MeetingPrompter::hostAppPath(const MeetingHost& host) const {
    // The remembered path comes first; it survives the host's last audio report.
    if (auto known = appPaths_.find(host); known != appPaths_.end())
        return known->second;
    if (host.kind == MeetingHost::Kind::app)
        return faceTimePath(host.app);
    return std::nullopt;
}

std::string MeetingPrompter::browserName(const MeetingHost& host) const {
    if (auto name = appDisplayName(hostAppPath(host)))
        return *name;
    return host.browserBundleID;
}

void MeetingPrompter::offerToRecord(const MeetingHost& host) {
    // An app names its own meeting service, so its card can go up at once; a browser has to be
    // asked about its tabs first.
    if (host.kind == MeetingHost::Kind::app) {
        const std::optional<std::string> appPath = hostAppPath(host);
        std::optional<std::string> bundleID = bundleIDOfPath(appPath);
        // An identifier reported with the audio wins over the one derived from the desktop entry's
        // name.
        for (const MeetingHostAudio& entry : audio_)
            if (entry.host == host && entry.bundleID)
                bundleID = entry.bundleID;
        // Set before the title, which prefers the event's, and before offer(), which stores both
        // members with the detected meeting.
        std::tie(startEvent_, startEventIsCertain_) = matchCalendarEvent(host.app, std::nullopt);
        const std::string title = startEvent_ && !startEvent_->title.empty()
                                      ? startEvent_->title
                                      : MeetingTitles::defaultMeetingTitle(host.app);
        Prompt made;
        made.kind = Prompt::Kind::start;
        made.host = host;
        made.headline = title;
        made.detail = isRinging(host) == true ? ringingText(host.app) : justStartedText(host.app);
        made.appPath = appPath;
        offer(std::move(made), Meeting::Origin{std::string(MeetingAppDetector::rawValue(host.app)), std::nullopt, bundleID});
        return;
    }

    // A browser: nothing shows before it has said what its tabs hold.
    const std::uint64_t generation = offerGeneration_;
    const std::optional<BrowserMeetings::Browser> browser = BrowserMeetings::browser(host.browserBundleID);
    std::weak_ptr<int> alive = alive_;
    auto answered = [this, alive, generation, host](BrowserMeetings::TabAnswer answer) {
        // The answer may come late. It is dropped if the prompter is gone, the offer's steps were
        // cancelled, or the policy now suggests something else.
        if (!alive.lock() || generation != offerGeneration_ || offered_ != Suggestion::start(host))
            return;
        const std::optional<std::string> appPath = hostAppPath(host);
        const std::string name = browserName(host);
        if (answer.kind == BrowserMeetings::TabAnswer::Kind::meeting && answer.meeting) {
            const BrowserMeetings::Meeting& meeting = *answer.meeting;
            // Remembers this browser under the joiner's key, as one that has just held a meeting.
            surroundings_.defaults->set(MeetingJoiner::lastMeetingBrowserKey, host.browserBundleID);
            std::tie(startEvent_, startEventIsCertain_) = matchCalendarEvent(meeting.kind, meeting.meetCode);
            // The name on the tab is the closest to the meeting, then the matched event's title,
            // then the service's default.
            std::string title = meeting.name && !meeting.name->empty() ? *meeting.name
                                : startEvent_ && !startEvent_->title.empty()
                                    ? startEvent_->title
                                    : MeetingTitles::defaultMeetingTitle(meeting.kind);
            Prompt made;
            made.kind = Prompt::Kind::start;
            made.host = host;
            made.headline = std::move(title);
            made.detail = "Just started in " + name + ". Record it?";
            made.appPath = appPath;
            offer(std::move(made), Meeting::Origin{std::string(MeetingAppDetector::rawValue(meeting.kind)), meeting.name,
                                                   host.browserBundleID});
        } else if (answer.kind == BrowserMeetings::TabAnswer::Kind::unknown) {
            Prompt made;
            made.kind = Prompt::Kind::start;
            made.host = host;
            made.headline = "Meeting in " + name + "?";
            made.detail = name + " started using the microphone.";
            made.appPath = appPath;
            // Without an origin, offer() records no detected meeting and starts no title looks,
            // since it is not known that a meeting is there at all.
            offer(std::move(made), std::nullopt);
        } else {
            FileLog::write("prompts: " + host.browserBundleID + " uses the microphone, but shows no meeting tab");
            // No meeting tab means no card. The policy is told the suggestion is settled before
            // offered_ is cleared; evaluate() would otherwise be asked about the same suggestion
            // as if it were new.
            answerPolicy();
            dismiss();
            offered_.reset();
            evaluate();
        }
    };
    // With a browser that is not known, or no way to read tabs, the default answer goes through
    // the same path at once.
    if (!browser || !surroundings_.tabAnswer) {
        answered(BrowserMeetings::TabAnswer{});
        return;
    }
    surroundings_.tabAnswer(*browser, std::move(answered));
}

std::optional<Meeting> MeetingPrompter::recordedMeeting() const {
    if (std::optional<UUID> id = session_->liveMeetingID())
        return session_->meeting(*id);
    return std::nullopt;
}

std::string MeetingPrompter::recordedTitle() const {
    std::optional<Meeting> meeting = recordedMeeting();
    return meeting ? meeting->title : std::string();
}

// The application the recorded meeting came from, found by the identifier in its origin; used for
// cards that have no host. None when the meeting has no origin or no identifier.
std::optional<std::string> MeetingPrompter::recordedAppPath() const {
    std::optional<Meeting> meeting = recordedMeeting();
    if (!meeting || !meeting->origin || !meeting->origin->bundleID)
        return std::nullopt;
    std::optional<std::string> path = surroundings_.applicationForBundleID(*meeting->origin->bundleID);
    // "/opt/app/" becomes "/opt/app", as a path with a trailing slash has no file name. The size
    // test leaves a lone "/" standing.
    while (path && path->size() > 1 && path->back() == '/')
        path->pop_back();
    return path;
}

void MeetingPrompter::offerToStop(const MeetingHost& host) {
    Prompt made;
    made.kind = Prompt::Kind::stop;
    made.host = host;
    made.headline = "Meeting ended";
    made.detail = recordedTitle();
    made.appPath = hostAppPath(host);
    // No origin is passed, so the detected meeting stays what it was: this card is about the
    // recording that already runs. The quiet and resume cards do the same and name no host either.
    offer(std::move(made), std::nullopt);
}

void MeetingPrompter::offerQuiet() {
    Prompt made;
    made.kind = Prompt::Kind::quiet;
    made.headline = "No one has spoken for a minute";
    made.detail = recordedTitle();
    made.appPath = recordedAppPath();
    offer(std::move(made), std::nullopt);
}

void MeetingPrompter::offerResume() {
    Prompt made;
    made.kind = Prompt::Kind::resume;
    made.headline = "Someone is speaking again";
    made.detail = recordedTitle();
    made.appPath = recordedAppPath();
    offer(std::move(made), std::nullopt);
}

void MeetingPrompter::offer(Prompt made, std::optional<Meeting::Origin> origin) {
    // Replaces whatever card stood before, so the flags of a kept recording's pill are cleared
    // with it; a stale one would make this card hide or collapse on the next hover.
    prompt_ = std::move(made);
    cancelCollapse();
    isKeptRecording_ = hidesOnExit_ = awaitsPointerExit_ = false;
    std::string line = std::string("prompts: offered to ") + offerPhrase(prompt_->kind);
    if (prompt_->host)
        line += " — " + hostID(*prompt_->host);
    FileLog::write(line);
    // Recorded before the card shows, so a recording started by any means finds its title and
    // origin. The matched event goes along for a start offer alone.
    if (origin && prompt_->host) {
        const bool isStart = prompt_->kind == Prompt::Kind::start;
        detected_.emplace(*prompt_->host, DetectedMeeting{prompt_->headline, origin, isStart ? startEvent_ : std::nullopt,
                                                          isStart && startEventIsCertain_});
        publishDetectedMeeting();
    }
    present(true);
    // prompt_ is looked at afresh, because present() hands control to the window in between. Start
    // offers alone run out unanswered; titles are looked up again only where the meeting is known.
    if (prompt_ && prompt_->kind == Prompt::Kind::start) {
        startCountDown();
        if (origin && prompt_->host)
            startTitleLooks(*prompt_->host, *origin);
    }
}

void MeetingPrompter::present(bool chimeAllowed) {
    if (!prompt_)
        return;
    std::optional<PromptChime::Sound> chime;
    if (chimeAllowed && playsPromptSound(*surroundings_.defaults)) {
        const Prompt::Kind kind = prompt_->kind;
        // Cards about a recording that may end use the end sound; start, upcoming and resume use
        // the start sound.
        chime = kind == Prompt::Kind::stop || kind == Prompt::Kind::quiet || kind == Prompt::Kind::paused ? PromptChime::Sound::end
                                                                                  : PromptChime::Sound::start;
    }
    // A copy, so the window and the announcement work on one prompt even if prompt_ is replaced
    // meanwhile.
    const Prompt shown = *prompt_;
    promptWindow().show(shown, session_->effectiveRecordingStart(), isRecording() ? session_->pausedAt() : std::nullopt,
                        chime, shown.headline + ". " + shown.detail);
}

MeetingPromptWindow& MeetingPrompter::promptWindow() {
    // Made at the first prompt and then kept: dismiss() hides the window without destroying it, so
    // the callbacks are wired once.
    if (!window_) {
        std::weak_ptr<int> alive = alive_;
        window_ = surroundings_.makeWindow(false, [this, alive](bool inside) {
            if (alive.lock())
                hoverChanged(inside);
        });
        MeetingPromptModel& model = window_->model();
        // Wraps an answer so that a button pressed after the prompter is gone does nothing.
        auto weakly = [this, alive](void (MeetingPrompter::*answer)()) {
            return [this, alive, answer] {
                if (alive.lock())
                    (this->*answer)();
            };
        };
        model.accept = weakly(&MeetingPrompter::accept);
        model.decline = weakly(&MeetingPrompter::decline);
        model.pause = weakly(&MeetingPrompter::pauseFromOffer);
        model.resume = weakly(&MeetingPrompter::resumeRecording);
        model.close = weakly(&MeetingPrompter::close);
        model.open = weakly(&MeetingPrompter::openPill);
        model.join = [this, alive](const CalendarEvent& event) {
            if (alive.lock())
                join(event);
        };
    }
    return *window_;
}

// Takes the card down and clears the flags tied to it, the hover included, or the next offer's
// countdown would stand still. offered_, upcoming_ and keepsPausedPill_ stay, so callers that mean
// to end those must clear them as well.
void MeetingPrompter::dismiss() {
    cancelOfferTasks();
    cancelCollapse();
    prompt_.reset();
    isHovered_ = isKeptRecording_ = isCalendarPill_ = foldsOnExit_ = hidesOnExit_ = awaitsPointerExit_ = false;
    if (window_)
        window_->hide();
}

void MeetingPrompter::answerPolicy() { policy_.answer(); }

// Counts 180 s of time not hovered, a second at a time.
void MeetingPrompter::startCountDown() {
    // The generation ties the countdown to this offer; ticks of an offer that has been replaced
    // stop by themselves.
    const std::uint64_t generation = offerGeneration_;
    after(1, [this, generation] { countDown(generation, unansweredSeconds); });
}

// One tick a second, the rest passed along to the next. Hovered ticks take nothing off, so a card
// hovered for 20 of them goes after about 200 s instead of 180.
void MeetingPrompter::countDown(std::uint64_t generation, double remaining) {
    if (generation != offerGeneration_)
        return;
    if (!isHovered_)
        remaining -= 1;
    if (remaining <= 0) {
        FileLog::write("prompts: the offer to record went unanswered");
        // The order counts: the policy learns the offer is settled, the card goes, offered_ is
        // cleared, and only then does evaluate() ask for the next suggestion.
        answerPolicy();
        dismiss();
        offered_.reset();
        evaluate();
        return;
    }
    after(1, [this, generation, remaining] { countDown(generation, remaining); });
}

void MeetingPrompter::startTitleLooks(const MeetingHost& host, const Meeting::Origin& origin) {
    const std::uint64_t generation = offerGeneration_;
    // A shared slot, empty until the names have been read. The first look takes what it holds at
    // that moment and hands it on, so a roster that comes after the first look is not used for
    // this offer.
    auto roster = std::make_shared<std::shared_ptr<Roster>>();
    // A roster is made only when speakers are to be identified through the meeting app; otherwise
    // the title looks go without people's names.
    const bool readsRoster = surroundings_.makeRoster &&
                             SpeakerIdentification::current(*surroundings_.defaults) == SpeakerIdentification::meetingApp;
    std::weak_ptr<int> alive = alive_;
    auto first = [this, alive, generation, host, origin, roster] {
        if (alive.lock())
            titleLook(generation, host, origin, *roster, 0);
    };
    if (!readsRoster) {
        after(titleLookWaits[0], first);
        return;
    }
    // The user's names come from the library, read off the main thread; the roster is made once they are in.
    auto names = surroundings_.yourNames;
    MainQueue* queue = surroundings_.mainQueue;
    surroundings_.background([this, alive, generation, host, roster, names, queue] {
        std::vector<std::string> yours = names();
        queue->post([this, alive, generation, host, roster, yours = std::move(yours)]() mutable {
            // The reading may outlast the offer, in which case no roster is made for it.
            if (alive.lock() && generation == offerGeneration_)
                *roster = surroundings_.makeRoster(host, std::move(yours));
        });
    });
    after(titleLookWaits[0], [this, alive, generation, host, origin, roster] {
        if (alive.lock())
            titleLook(generation, host, origin, *roster, 0);
    });
}

void MeetingPrompter::titleLook(std::uint64_t generation, MeetingHost host, Meeting::Origin origin,
                                std::shared_ptr<Roster> roster, std::size_t look) {
    // One look in a chain: the browser's tab, then the roster's names, then the title, and only
    // then the next look is booked. A slow answer therefore delays the chain, and two looks never
    // overlap.
    if (generation != offerGeneration_)
        return;
    std::weak_ptr<int> alive = alive_;
    // After this look, the next one waits its turn.
    auto next = [this, alive, generation, host, look](Meeting::Origin seen, std::shared_ptr<Roster> kept) {
        // Four waits allow looks 0 to 3; after look 3 the title stays as it is.
        if (look + 1 >= std::size(titleLookWaits))
            return;
        after(titleLookWaits[look + 1], [this, alive, generation, host, seen, kept, look] {
            if (alive.lock())
                titleLook(generation, host, seen, kept, look + 1);
        });
    };
    auto withNames = [this, alive, generation, host, roster, next](Meeting::Origin seen) {
        // Without a roster there is nothing to wait for, so the title is refreshed straight away
        // with no names.
        if (!roster) {
            refreshTitle(host, seen, std::nullopt);
            next(seen, roster);
            return;
        }
        roster->otherParticipantNames(
            [this, alive, generation, host, seen, roster, next](std::optional<std::vector<std::string>> names) {
                if (!alive.lock() || generation != offerGeneration_)
                    return;
                refreshTitle(host, seen, names);
                next(seen, roster);
            });
    };
    if (host.kind == MeetingHost::Kind::browser && surroundings_.tabAnswer) {
        if (std::optional<BrowserMeetings::Browser> browser = BrowserMeetings::browser(host.browserBundleID)) {
            surroundings_.tabAnswer(*browser, [this, alive, generation, origin, withNames](BrowserMeetings::TabAnswer answer) {
                if (!alive.lock() || generation != offerGeneration_)
                    return;
                // Starts from what the last look knew, so a tab that gives no meeting this time
                // does not wipe out a name already found.
                Meeting::Origin seen = origin;
                if (answer.kind == BrowserMeetings::TabAnswer::Kind::meeting && answer.meeting) {
                    seen.app = std::string(MeetingAppDetector::rawValue(answer.meeting->kind));
                    seen.name = answer.meeting->name;
                }
                withNames(seen);
            });
            return;
        }
    }
    withNames(origin);
}

void MeetingPrompter::refreshTitle(const MeetingHost& host, const Meeting::Origin& origin,
                                   const std::optional<std::vector<std::string>>& names) {
    // The card may have been answered or replaced while the answers were under way; the title
    // belongs to a start card of the same host.
    if (!prompt_ || prompt_->kind != Prompt::Kind::start || prompt_->host != host)
        return;
    std::string title;
    std::vector<std::string> participants;
    // The same preference as when the card was made: meeting name, event title, then a default.
    // People are added to the default alone, and participants stays empty for the other two.
    if (origin.name && !origin.name->empty()) {
        title = *origin.name;
    } else if (startEvent_ && !startEvent_->title.empty()) {
        title = startEvent_->title;
    } else {
        std::optional<PrompterAppKind> kind = origin.app ? MeetingAppDetector::kindFromRawValue(*origin.app) : std::nullopt;
        const std::string base = kind ? MeetingTitles::defaultMeetingTitle(*kind)
                                      : MeetingTitles::timeOfDayMeetingTitle(nowDate(), platform::LocalCalendar());
        std::optional<std::string> list;
        if (names && !names->empty())
            list = MeetingTitles::participantListTitle(*names, 0);
        title = MeetingTitles::titleWithParticipants(base, list);
        // The recording accepted from this card keeps the people it names, as many as a meeting holds;
        // the title shows only the first two of a long list.
        if (list)
            participants.assign(names->begin(),
                                names->begin() + static_cast<std::ptrdiff_t>(
                                                     std::min(names->size(), Meeting::maxAcceptedParticipants)));
    }
    // Replaced even when the title is the same, because the origin or the participants may have
    // changed.
    detected_.emplace(host, DetectedMeeting{title, origin, startEvent_, startEventIsCertain_, participants});
    publishDetectedMeeting();
    // The window is touched only for a new title, so repeated looks do not disturb the card.
    if (title != prompt_->headline) {
        prompt_->headline = title;
        if (window_)
            window_->update(*prompt_);
    }
}

// `fallback` is the pause date to show while the recorder has none of its own; callers pass none
// once the pause is a fact.
void MeetingPrompter::showPausedPill(std::optional<Date> fallback) {
    Prompt made;
    made.kind = Prompt::Kind::paused;
    const std::string title = recordedTitle();
    // The previous card fills in a title or path the recorder cannot give, so both have to be read
    // before prompt_ is replaced below.
    made.headline = !title.empty() ? title : prompt_ ? prompt_->headline : std::string();
    made.appPath = recordedAppPath();
    if (!made.appPath && prompt_)
        made.appPath = prompt_->appPath;
    cancelOfferTasks();
    cancelCollapse();
    isKeptRecording_ = isCalendarPill_ = foldsOnExit_ = hidesOnExit_ = awaitsPointerExit_ = false;
    prompt_ = made;
    FileLog::write("prompts: the paused recording shown as a pill");
    std::optional<Date> pausedAt = session_->pausedAt();
    promptWindow().showPaused(made, session_->effectiveRecordingStart(), pausedAt ? pausedAt : fallback);
}

void MeetingPrompter::publishDetectedMeeting() {
    // A detected meeting lasts as long as the policy counts its host as active; evaluate() books a
    // pass for that deadline.
    if (detected_ && !policy_.isHostActive(detected_->first, nowSeconds()))
        detected_.reset();
    std::optional<DetectedMeeting> candidate;
    if (detected_)
        candidate = detected_->second;
    // A standing calendar offer outranks the detected call, so a recording started elsewhere still
    // gets the meeting's title and event. While another recording was running when the offer was
    // made, the offer says nothing about it and is left out.
    if (upcoming_ && !upcoming_->replacesRecording) {
        if (std::optional<CalendarEvent> event = upcoming_->event()) {
            const std::optional<Meeting::Origin> origin =
                upcoming_->origin ? upcoming_->origin
                                  : detected_ ? detected_->second.origin : std::optional<Meeting::Origin>();
            DetectedMeeting made;
            if (upcoming_->origin && upcoming_->origin->name && !upcoming_->origin->name->empty()) {
                made.title = *upcoming_->origin->name;
            } else {
                made.title = event->meetingEvent().title;
                if (made.title.empty()) {
                    std::optional<PrompterAppKind> kind =
                        origin && origin->app ? MeetingAppDetector::kindFromRawValue(*origin->app) : std::nullopt;
                    made.title = kind ? MeetingTitles::defaultMeetingTitle(*kind)
                                      : MeetingTitles::timeOfDayMeetingTitle(nowDate(), platform::LocalCalendar());
                }
            }
            made.origin = origin;
            made.event = event->meetingEvent();
            // The offer merely stands; the user has not chosen it. recordCalendarMeeting() marks
            // the event certain when it is picked.
            made.eventIsCertain = false;
            candidate = std::move(made);
        }
    }
    // Compared first, since this runs on each pass and mostly has nothing new to say.
    if (candidate != session_->detectedMeeting())
        session_->setDetectedMeeting(candidate);
}

void MeetingPrompter::keepRecording() {
    cancelOfferTasks();
    isKeptRecording_ = true;
    // After a click the pointer is still on the card, which now shrinks to a pill. Without this
    // the pill could open again under it; hovering opens the pill once the pointer has left.
    awaitsPointerExit_ = isHovered_;
    if (window_)
        window_->collapse();
}

// --- Answers.

void MeetingPrompter::accept() {
    if (!prompt_)
        return;
    // Kept aside because dismiss() clears prompt_ before the kind is needed again.
    const Prompt::Kind kind = prompt_->kind;
    if (kind == Prompt::Kind::resume) {
        resumeRecording();
        return;
    }
    if (kind == Prompt::Kind::upcoming) {
        recordCalendarMeeting();
        return;
    }
    keepsPausedPill_ = false;
    answerPolicy();
    dismiss();
    offered_.reset();
    evaluate();
    std::weak_ptr<int> alive = alive_;
    if (kind == Prompt::Kind::start) {
        FileLog::write("prompts: recording from the offer");
        after(0, [this, alive] {
            // Tested when the step runs, not when the button was pressed: a recording begun in
            // between must not be toggled.
            if (session_->phase().kind == Phase::Kind::idle && !session_->refusesNewRecording())
                session_->toggleRecording([] {});
        });
    } else {
        // Reached by stop, quiet and paused cards alike: accepting any of them ends the recording.
        FileLog::write("prompts: stopping from the offer");
        after(0, [this] { session_->stopRecording([] {}); });
    }
}

void MeetingPrompter::decline() {
    if (!prompt_)
        return;
    switch (prompt_->kind) {
    case Prompt::Kind::start:
        FileLog::write("prompts: not now");
        answerPolicy();
        dismiss();
        offered_.reset();
        evaluate();
        return;
    case Prompt::Kind::paused:
        // On the paused pill the second button means going on, not turning an offer down.
        resumeRecording();
        return;
    case Prompt::Kind::upcoming:
        withdrawCalendarOffer("closed");
        evaluate();
        return;
    case Prompt::Kind::stop:
    case Prompt::Kind::quiet:
    case Prompt::Kind::resume:
        break;
    }
    FileLog::write(session_->isPaused() ? "prompts: kept the paused recording" : "prompts: kept recording");
    answerPolicy();
    offered_.reset();
    // The recording may have ended while the card was up, leaving nothing to keep. A paused one
    // stays in sight as its pill, a running one as the kept pill.
    if (!isRecording()) {
        dismiss();
    } else if (session_->isPaused()) {
        keepsPausedPill_ = true;
        showPausedPill(std::nullopt);
    } else {
        keepRecording();
    }
    evaluate();
}

void MeetingPrompter::pauseFromOffer() {
    // Offered on the quiet card alone. pausing_ stops a second press while the first pause is
    // still being carried out.
    if (!prompt_ || prompt_->kind != Prompt::Kind::quiet || !isRecording() || session_->isPaused() || pausing_)
        return;
    FileLog::write("prompts: pausing from the offer");
    answerPolicy();
    offered_.reset();
    keepsPausedPill_ = true;
    // The recorder has no pause date yet, so the moment of the press is shown until it has one.
    showPausedPill(nowDate());
    auto pausing = std::make_shared<Pausing>();
    // From here evaluate() knows a pause is on its way and keeps the pill, although the recorder
    // still reports a running recording.
    pausing_ = pausing;
    std::weak_ptr<int> alive = alive_;
    session_->pause([this, alive, pausing] {
        // Set before the waiters run, so a resume asked for from now on goes straight to the
        // recorder. The list is moved out first so that it cannot change while it is walked.
        pausing->done = true;
        std::vector<std::function<void()>> waiters = std::move(pausing->waiters);
        for (auto& waiter : waiters)
            waiter();
        if (!alive.lock())
            return;
        // Clears the mark only if it still belongs to this pause.
        if (pausing_ == pausing)
            pausing_.reset();
        evaluate();
    });
}

void MeetingPrompter::resumeRecording() {
    FileLog::write(prompt_ && prompt_->kind == Prompt::Kind::resume ? "prompts: resuming from the offer"
                                                            : "prompts: resuming from the pill");
    // Cleared first, or an evaluate() before the recorder has resumed would put the pill back.
    keepsPausedPill_ = false;
    dismiss();
    Recorder* session = session_.get();
    std::weak_ptr<int> alive = alive_;
    // The bare recorder pointer is valid only while the prompter, its owner, lives; the lock is
    // what makes its use allowed. This also holds for a resume waiting in a pause's list.
    auto resume = [session, alive] {
        if (alive.lock())
            session->resume([] {});
    };
    // A resume never overtakes the pause it follows.
    if (pausing_ && !pausing_->done)
        pausing_->waiters.push_back(resume);
    else
        after(0, resume);
}

void MeetingPrompter::openPill() {
    if (!window_)
        return;
    // A click opens the calendar pill and the paused pill. The pill of a kept recording opens on
    // hover instead and is turned away here.
    const bool calendarPill = standsUpcoming() && isCalendarPill_;
    const bool pausedPill = prompt_ && prompt_->kind == Prompt::Kind::paused;
    if (!calendarPill && !pausedPill)
        return;
    cancelCollapse();
    window_->expand();
}

void MeetingPrompter::scheduleCollapse(std::function<bool()> stillWanted) {
    // Everything is asked again after the 0.4 s: a newer schedule, the pointer's return, or a card
    // that has changed each call the folding off. Brushing past the edge thus does not make the
    // pill flicker.
    const std::uint64_t generation = ++collapseGeneration_;
    after(pillCollapseDelay, [this, generation, stillWanted = std::move(stillWanted)] {
        if (generation != collapseGeneration_ || isHovered_ || !window_ || !stillWanted())
            return;
        window_->collapse();
    });
}

void MeetingPrompter::hoverChanged(bool inside) {
    // Stored for every kind of card, as the countdown and the delayed folding read it too.
    isHovered_ = inside;
    if (standsUpcoming()) {
        calendarPillHover(inside);
        return;
    }
    if (prompt_ && prompt_->kind == Prompt::Kind::paused) {
        cancelCollapse();
        if (!inside && window_ && window_->model().stage() != MeetingPromptModel::Stage::compact)
            scheduleCollapse([this] { return prompt_ && prompt_->kind == Prompt::Kind::paused; });
        return;
    }
    if (isKeptRecording_ && window_) {
        cancelCollapse();
        if (!inside) {
            awaitsPointerExit_ = false;
            // Speech was heard while the pointer was on the pill; the hiding put off then is done
            // now.
            if (hidesOnExit_)
                dismiss();
            else
                scheduleCollapse([this] { return isKeptRecording_; });
        } else if (!awaitsPointerExit_) {
            window_->expand();
        }
    }
}

// --- The calendar half.

void MeetingPrompter::watchCalendar() {
    std::weak_ptr<int> alive = alive_;
    // An observer that gives no token is skipped. The tokens are kept for as long as the prompter
    // lives.
    if (auto token = surroundings_.calendar.observe([this, alive] {
            if (alive.lock())
                evaluate();
        }))
        calendarObservers_.push_back(std::move(token));
    if (auto token = surroundings_.watchSystemTime([this, alive] {
            if (alive.lock())
                forgetCalendarRead();
        }))
        calendarObservers_.push_back(std::move(token));
    evaluate();
}

void MeetingPrompter::forgetCalendarRead() {
    // The age of a read is measured by the wall clock. After a read at 12:00, a clock set back to
    // 09:00 would give an age of minus 3 hours and keep the old list for 7 more.
    calendarRead_.reset();
    evaluate();
}

void MeetingPrompter::updateCalendarOffer() {
    // Makes calendar checks booked by earlier passes void; scheduleCalendarCheck() books a new one
    // for the state reached here.
    ++calendarGeneration_;
    const bool allowed = surroundings_.calendar.isAllowed();
    // Without access or with offers switched off, the list is dropped too, so matchCalendarEvent()
    // finds nothing old. Access is asked for again only if offers are wanted.
    if (!allowed || !calendarLead_) {
        calendarEvents_.clear();
        calendarRead_.reset();
        if (upcoming_)
            withdrawCalendarOffer(allowed ? "calendar meetings aren't offered" : "the calendar isn't read");
        if (!allowed && calendarLead_)
            recheckCalendarAccess();
        return;
    }
    const Date now = nowDate();
    const std::int64_t revision = surroundings_.calendar.revision();
    // Read again when there is no list, when the calendar reports a new revision, or when the list
    // is 4 hours old.
    if (!calendarRead_ || calendarRead_->second != revision || now.timeIntervalSince(calendarRead_->first) >= calendarReadAge) {
        calendarEvents_ = surroundings_.calendar.upcomingEvents(now.addingTimeInterval(-calendarReadBack),
                                                                now.addingTimeInterval(calendarReadAhead));
        calendarRead_.emplace(now, revision);
    }
    // Runs before new meetings are considered, so an offer that is over makes room in the same
    // pass.
    if (upcoming_)
        keepOfferCurrent();
    // Meetings are offered while idle or while recording, when the card offers to replace the
    // recording. In between, while starting or finishing, they wait for the busy recheck.
    if (isRecording() || (session_->phase().kind == Phase::Kind::idle && !session_->refusesNewRecording()))
        offerDueMeetings();
    // Three minutes into the meeting the card shrinks. It stays open when it stands against
    // another recording or waits for the user to join one being recorded.
    if (upcoming_ && standsUpcoming() && !isCalendarPill_ && !upcoming_->replacesRecording && !upcoming_->recordingSince &&
        now >= upcoming_->foldTime())
        foldCalendarOffer();
    scheduleCalendarCheck();
}

// The calendar service tells no one when it comes up: while it is not reached, it is asked again once a
// minute, and a change of the access evaluates as any other.
void MeetingPrompter::recheckCalendarAccess() {
    if (!surroundings_.calendar.recheck)
        return;
    const double now = nowSeconds();
    // evaluate() may come many times a minute; the stored time keeps the asking to once in 60 s.
    if (!lastAccessCheck_ || now - *lastAccessCheck_ >= accessRecheck) {
        lastAccessCheck_ = now;
        surroundings_.calendar.recheck();
    }
    const std::uint64_t generation = calendarGeneration_;
    // The wait is what is left of the minute: last asked at 100 s and now at 130 s, it is 30.2 s.
    after(*lastAccessCheck_ + accessRecheck - now + 0.2, [this, generation] {
        if (generation == calendarGeneration_)
            evaluate();
    });
}

void MeetingPrompter::keepOfferCurrent() {
    const Date now = nowDate();
    // Changes go to a copy, which is compared at the end, so the card is redrawn only when
    // something differs.
    CalendarOffer copy = *upcoming_;
    std::vector<CalendarEvent> current;
    // Each offered event is swapped for its freshly read counterpart, so a new title or time
    // reaches the card. One that is gone, no longer offerable or already over is dropped.
    for (const CalendarEvent& offered : copy.events) {
        auto found = std::find_if(calendarEvents_.begin(), calendarEvents_.end(),
                                  [&offered](const CalendarEvent& e) { return e.id == offered.id; });
        if (found != calendarEvents_.end() && found->isOfferable() && found->end > now)
            current.push_back(*found);
    }
    copy.events = std::move(current);
    const std::string gone = "its meeting is over, moved, or canceled";
    const Phase phase = session_->phase();
    if (phase.kind != Phase::Kind::recording) {
        if (copy.events.empty()) {
            withdrawCalendarOffer(gone);
            return;
        }
        // Back at idle, an earlier recording no longer counts. While the recorder is starting or
        // finishing, a recordingSince set by the card's own button is kept, or the card would
        // offer to record again.
        if ((phase.kind == Phase::Kind::idle && !session_->refusesNewRecording()) || !copy.recordingSince) {
            copy.recordingSince.reset();
            copy.replacesRecording = false;
        }
    } else {
        const Date started = phase.start;
        // Tells two recordings apart by their start. For an offer made at 09:59 during a
        // recording, one begun at 09:40 is another meeting that could be replaced; one begun at
        // 10:00 is taken for the offered meeting itself.
        if (copy.replacesRecording && started < copy.since) {
            if (copy.events.empty()) {
                withdrawCalendarOffer(gone);
                return;
            }
            copy.recordingSince.reset();
        } else {
            if (copy.events.empty()) {
                withdrawCalendarOffer(gone);
                return;
            }
            // Once the meeting is recorded, the card is only a reminder to join. It goes when
            // nothing is left to join, when the fold time has come, or when an app takes the
            // microphone, a sign that the call has begun.
            if (!copy.awaitsJoin()) {
                withdrawCalendarOffer("its meeting is being recorded");
                return;
            }
            if (now >= copy.foldTime()) {
                withdrawCalendarOffer("its meeting is being recorded");
                return;
            }
            if (std::any_of(audio_.begin(), audio_.end(), [](const MeetingHostAudio& a) { return a.capturesInput; })) {
                withdrawCalendarOffer("its call started, and it is being recorded");
                return;
            }
            copy.recordingSince = started;
            copy.replacesRecording = false;
        }
    }
    if (upcoming_ && copy != *upcoming_) {
        upcoming_ = std::move(copy);
        refreshCalendarPrompt();
    }
}

void MeetingPrompter::offerDueMeetings() {
    const Date now = nowDate();
    const std::vector<CalendarEvent> due = CalendarReminders::dueEvents(calendarEvents_, now, offeredEvents_, *calendarLead_);
    if (due.empty())
        return;
    const CalendarEvent& first = due.front();
    // A standing offer gives way only to a meeting that starts after all of its own. With 10:00 on
    // the card, one at 10:30 takes its place; another at 10:00 does not.
    if (upcoming_) {
        bool later = upcoming_->events.empty();
        if (!later) {
            Date latest = upcoming_->events.front().start;
            for (const CalendarEvent& e : upcoming_->events)
                latest = std::max(latest, e.start);
            later = first.start > latest;
        }
        if (later)
            withdrawCalendarOffer("a later meeting starts");
    }
    if (upcoming_)
        return;
    // The card holds two meetings; a third that starts with them counts as offered too, or it would stay
    // due and keep a later meeting from taking the card's place.
    std::vector<CalendarEvent> together;
    for (const CalendarEvent& e : due)
        if (e.start == first.start) {
            if (together.size() < 2)
                together.push_back(e);
            else
                offeredEvents_.insert(e.id);
        }
    offerCalendarMeetings(std::move(together));
}

void MeetingPrompter::scheduleCalendarCheck() {
    const Date now = nowDate();
    // Gathers the dates at which the calendar offer could change; the earliest one still ahead
    // decides the next pass. Dates already past are left out, or the check would repeat without
    // end.
    std::vector<Date> dates;
    if (std::optional<Date> next = CalendarReminders::nextCheck(calendarEvents_, now, offeredEvents_, *calendarLead_))
        dates.push_back(*next);
    if (upcoming_) {
        if (!isCalendarPill_)
            dates.push_back(upcoming_->foldTime());
        dates.push_back(upcoming_->endTime());
    }
    if (calendarRead_)
        dates.push_back(calendarRead_->first.addingTimeInterval(calendarReadAge));
    if (recorderRefusesStart())
        dates.push_back(now.addingTimeInterval(busyRecheck));
    std::optional<Date> earliest;
    for (const Date& date : dates)
        if (date > now && (!earliest || date < *earliest))
            earliest = date;
    if (!earliest)
        return;
    const std::uint64_t generation = calendarGeneration_;
    // 0.2 s past the date, so the comparison then holds, and at least 1 s away: a date in 30 s
    // waits 30.2 s, one in 0.3 s waits 1 s.
    after(std::max(earliest->timeIntervalSince(now) + 0.2, 1.0), [this, generation] {
        if (generation == calendarGeneration_)
            evaluate();
    });
}

void MeetingPrompter::offerCalendarMeetings(std::vector<CalendarEvent> events) {
    // Marked before the return below, so a meeting that is already being recorded is not found due
    // on each pass. The list must not be empty, as its front is read further down.
    for (const CalendarEvent& e : events)
        offeredEvents_.insert(e.id);
    if (std::optional<Meeting> recorded = recordedMeeting(); recorded && recorded->event) {
        for (const CalendarEvent& e : events) {
            const Meeting::Event theirs = e.meetingEvent();
            // Title and series together identify the recorded meeting's event here.
            if (theirs.title == recorded->event->title && theirs.series == recorded->event->series) {
                FileLog::write("prompts: the calendar meeting about to start is being recorded already");
                return;
            }
        }
    }
    const Date now = nowDate();
    const bool recording = isRecording();
    CalendarOffer made;
    made.events = events;
    made.replacesRecording = recording;
    // keepOfferCurrent() compares a recording's start with this date to tell an older recording
    // from the meeting's own.
    made.since = now;
    upcoming_ = made;
    // Rounded to the nearest minute: 50 s gives 1, and a meeting already under way can give a
    // negative number.
    const long long minutes = std::llround(events.front().start.timeIntervalSince(now) / 60);
    std::string line = events.size() == 1 ? std::string("prompts: a calendar meeting")
                                          : "prompts: " + std::to_string(events.size()) + " calendar meetings";
    line += " starting in " + std::to_string(minutes) + " min";
    if (recording)
        line += ", another being recorded";
    FileLog::write(line);
    // A start card on screen has already had its chance to chime for this call, so the calendar
    // card replaces it silently.
    const bool chime = !(prompt_ && prompt_->kind == Prompt::Kind::start);
    // The call came before the calendar offer, so it is attached to it now. That can withdraw the
    // offer, in which case showCalendarOffer() finds none and returns.
    if (offered_ && offered_->kind == Suggestion::Kind::start && offered_->host) {
        cancelOfferTasks();
        calendarCallStarted(*offered_->host);
    }
    showCalendarOffer(chime);
}

void MeetingPrompter::calendarCallStarted(const MeetingHost& host) {
    FileLog::write("prompts: the calendar meeting's call started — " + hostID(host));
    // False means that no offer is left to refresh.
    if (!attachCall(host))
        return;
    refreshCalendarPrompt();
    publishDetectedMeeting();
}

// Ties a call to the standing offer and settles the policy's suggestion, since one card now speaks
// for both. Returns whether the offer still stands.
bool MeetingPrompter::attachCall(const MeetingHost& host) {
    if (!upcoming_)
        return false;
    CalendarOffer copy = *upcoming_;
    copy.host = host;
    if (host.kind == MeetingHost::Kind::app) {
        std::optional<std::string> bundleID = bundleIDOfPath(hostAppPath(host));
        for (const MeetingHostAudio& entry : audio_)
            if (entry.host == host && entry.bundleID)
                bundleID = entry.bundleID;
        copy.origin = Meeting::Origin{std::string(MeetingAppDetector::rawValue(host.app)), std::nullopt, bundleID};
    } else if (std::optional<BrowserMeetings::Browser> browser = BrowserMeetings::browser(host.browserBundleID);
               browser && surroundings_.tabAnswer) {
        const std::uint64_t generation = offerGeneration_;
        std::weak_ptr<int> alive = alive_;
        surroundings_.tabAnswer(*browser, [this, alive, generation, host](BrowserMeetings::TabAnswer answer) {
            // The tabs answer later. By then the offer may be gone or tied to another host, and an
            // answer without a meeting adds nothing; the origin then stays unset.
            if (!alive.lock() || generation != offerGeneration_ || !upcoming_ || upcoming_->host != host ||
                answer.kind != BrowserMeetings::TabAnswer::Kind::meeting || !answer.meeting)
                return;
            surroundings_.defaults->set(MeetingJoiner::lastMeetingBrowserKey, host.browserBundleID);
            upcoming_->origin = Meeting::Origin{std::string(MeetingAppDetector::rawValue(answer.meeting->kind)),
                                                answer.meeting->name, host.browserBundleID};
            refreshCalendarPrompt();
            publishDetectedMeeting();
        });
    }
    upcoming_ = copy;
    answerPolicy();
    offered_.reset();
    // The meeting is already being recorded and its call has begun, so there is nothing left to
    // offer.
    if (copy.recordingSince) {
        withdrawCalendarOffer("its call started, and it is being recorded");
        return false;
    }
    return true;
}

void MeetingPrompter::withdrawCalendarOffer(const std::optional<std::string>& reason) {
    if (reason)
        FileLog::write("prompts: the calendar offer went — " + *reason);
    // Cleared before publishDetectedMeeting(), which would otherwise go on publishing the
    // withdrawn event. The identifiers stay in offeredEvents_, so the meeting is not offered a
    // second time.
    upcoming_.reset();
    // Another kind of card may be up, and it is left alone. Clearing offered_ lets a suggestion
    // that was waiting behind this card be shown.
    if (prompt_ && prompt_->kind == Prompt::Kind::upcoming) {
        dismiss();
        offered_.reset();
    }
    isCalendarPill_ = foldsOnExit_ = false;
    publishDetectedMeeting();
}

void MeetingPrompter::refreshCalendarPrompt() {
    if (!standsUpcoming())
        return;
    // Changes the card in place through update(), which takes no chime or announcement, unlike
    // show().
    prompt_ = calendarPrompt();
    promptWindow().update(*prompt_);
}

void MeetingPrompter::foldCalendarOffer() {
    if (!standsUpcoming() || isCalendarPill_)
        return;
    // A card is not folded under the pointer; calendarPillHover() does it when the pointer leaves.
    if (isHovered_) {
        foldsOnExit_ = true;
        return;
    }
    FileLog::write("prompts: the calendar offer folds into its pill");
    isCalendarPill_ = true;
    if (window_)
        window_->collapse();
}

void MeetingPrompter::showCalendarOffer(bool chimeAllowed) {
    if (!upcoming_)
        return;
    prompt_ = calendarPrompt();
    cancelCollapse();
    // The card comes up open. If its fold time has passed, the next updateCalendarOffer() folds it
    // again.
    isKeptRecording_ = isCalendarPill_ = foldsOnExit_ = hidesOnExit_ = awaitsPointerExit_ = false;
    publishDetectedMeeting();
    present(chimeAllowed);
}

MeetingPrompter::Prompt MeetingPrompter::calendarPrompt() const {
    CalendarOffer offer;
    if (upcoming_)
        offer = *upcoming_;
    else
        offer.since = nowDate();
    std::optional<CalendarEvent> event = offer.event();
    // Of two meetings with none singled out, the first gives the headline and the times.
    if (!event && !offer.events.empty())
        event = offer.events.front();
    // The service seen in the actual call outranks the one in the event's link.
    std::optional<PrompterAppKind> kind;
    if (offer.origin && offer.origin->app)
        kind = MeetingAppDetector::kindFromRawValue(*offer.origin->app);
    if (!kind && event && event->link)
        kind = event->link->kind;
    std::optional<std::string> appPath;
    // A call in a browser shows no application path, so its card uses the service's tile. An app's
    // path is the one remembered from its audio, else the installed application's.
    if (offer.host && offer.host->kind == MeetingHost::Kind::browser) {
        appPath.reset();
    } else if (offer.host) {
        appPath = hostAppPath(*offer.host);
        if (!appPath && !prompterWebOnly(offer.host->app))
            appPath = surroundings_.installedApplication(offer.host->app);
    } else if (kind && !prompterWebOnly(*kind)) {
        appPath = surroundings_.installedApplication(*kind);
    }
    Prompt made;
    made.kind = Prompt::Kind::upcoming;
    made.host = offer.host;
    made.headline = event ? calendarTitle(*event) : std::string();
    made.detail = event ? calendarTimeText(*event) : std::string();
    made.appPath = appPath;
    // The tile stands in where no application was found. FaceTime and Webex are left out and then
    // have neither path nor tile.
    if (!appPath && kind && *kind != PrompterAppKind::facetime && *kind != PrompterAppKind::webex)
        made.tile = "MeetingApps/" + std::string(MeetingAppDetector::rawValue(*kind));
    made.calendar = offer;
    return made;
}

void MeetingPrompter::recordCalendarMeeting() {
    if (!upcoming_)
        return;
    // Read before the offer is changed or withdrawn below, which would lose the answer.
    const bool stopsFirst = upcoming_->replacesRecording && isRecording();
    std::optional<CalendarEvent> lead = upcoming_->event();
    DetectedMeeting meeting;
    meeting.title = lead ? calendarTitle(*lead) : std::string();
    meeting.origin = upcoming_->origin;
    if (lead)
        meeting.event = lead->meetingEvent();
    // The user picked this meeting, so the event is certain as long as the offer stands for a
    // single one.
    meeting.eventIsCertain = lead.has_value();
    FileLog::write(std::string("prompts: recording the calendar meeting") +
                   (stopsFirst ? " after stopping the one under way" : ""));
    // With a link still to be joined, the card stays as a reminder and counts as being recorded
    // from now, even before the recorder has started. Otherwise it has done its work and goes
    // without a log line.
    if (upcoming_->awaitsJoin()) {
        upcoming_->recordingSince = nowDate();
        upcoming_->replacesRecording = false;
        refreshCalendarPrompt();
    } else {
        withdrawCalendarOffer(std::nullopt);
    }
    std::weak_ptr<int> alive = alive_;
    auto startIt = [this, alive, meeting] {
        if (!alive.lock())
            return;
        // Tested at the moment of starting, since stopping the other recording takes time and may
        // leave the recorder unable to take a new one.
        if (session_->phase().kind != Phase::Kind::idle || session_->refusesNewRecording())
            return;
        // Set directly before the start, because passes of evaluate() since the press may have
        // published something else.
        session_->setDetectedMeeting(meeting);
        session_->toggleRecording([] {});
    };
    after(0, [this, stopsFirst, startIt] {
        // The new recording starts from the completion of the stop, so the two do not overlap.
        if (stopsFirst)
            session_->stopRecording(startIt);
        else
            startIt();
    });
}

void MeetingPrompter::join(const CalendarEvent& event) {
    if (!upcoming_ || !event.link)
        return;
    if (surroundings_.join)
        surroundings_.join(*event.link, event.account);
    // Noted even where no join function is given. With two meetings on the card, this is what
    // makes event() settle on the joined one.
    upcoming_->joined.insert(event.id);
    // Joined and recorded: both things the card asked for are done.
    if (upcoming_->recordingSince) {
        publishDetectedMeeting();
        withdrawCalendarOffer("joined, and being recorded");
        return;
    }
    refreshCalendarPrompt();
    publishDetectedMeeting();
}

void MeetingPrompter::close() {
    withdrawCalendarOffer("closed");
    evaluate();
}

void MeetingPrompter::calendarPillHover(bool inside) {
    // Entering only keeps the pill from folding; opening it takes a click, through openPill(). On
    // leaving, hoverChanged() has already cleared isHovered_, so a fold put off earlier goes
    // through now instead of being put off again.
    cancelCollapse();
    if (inside)
        return;
    if (foldsOnExit_) {
        foldsOnExit_ = false;
        foldCalendarOffer();
        return;
    }
    // A pill that was opened folds back after the delay, provided the calendar offer still stands
    // as a pill by then.
    if (isCalendarPill_ && window_ && window_->model().stage() != MeetingPromptModel::Stage::compact)
        scheduleCollapse([this] { return standsUpcoming() && isCalendarPill_; });
}

} // namespace corvanel
