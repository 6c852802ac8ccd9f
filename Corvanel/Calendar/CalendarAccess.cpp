#include "Corvanel/Calendar/CalendarAccess.h"

#include "CorvanelCore/Foundation/ContinuousClock.h"
#include "CorvanelCore/Foundation/SerialQueue.h"
#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelCore/MeetingApps/MeetingAppDetector.h"

#include <thread>

namespace corvanel {

struct CalendarAccess::Shared : std::enable_shared_from_this<CalendarAccess::Shared> {
    // Cleared when the object goes: work that ends later posts nothing to a queue that may be gone too.
    std::mutex mainQueueMutex;
    MainQueue* mainQueue = nullptr;
    void postToMain(std::function<void()> task, std::chrono::nanoseconds delay = {}) {
        std::lock_guard lock(mainQueueMutex);
        if (mainQueue)
            mainQueue->post(std::move(task), delay);
    }

    Options options;
    std::weak_ptr<CalendarAccess*> self;
    std::atomic<Status> status{Status::denied};

    std::mutex storeMutex;
    platform::CalendarStore* store = nullptr;
    std::optional<platform::CalendarStore::ListenerID> listener;

    std::mutex onAllowedMutex;
    std::function<void()> onAllowed;

    std::mutex logMutex;
    std::set<std::string> logged;

    // Each reason is logged once a run: a calendar service that stays away would fill the log otherwise.
    void logOnce(const std::string& line) {
        {
            std::lock_guard lock(logMutex);
            if (!logged.insert(line).second)
                return;
        }
        FileLog::write(line);
    }

    // The store, opened at the first call and followed for changes from then on; null when it will not open.
    platform::CalendarStore* opened(std::string& reason) {
        std::lock_guard lock(storeMutex);
        if (store)
            return store;
        try {
            store = &options.open();
        } catch (const platform::CalendarUnavailable& error) {
            reason = error.what();
            return nullptr;
        }
        std::weak_ptr<CalendarAccess*> weak = self;
        std::weak_ptr<Shared> weakShared = weak_from_this();
        // Called on the calendar service's thread, from within its signal dispatch: nothing may leave it.
        listener = store->addChangeListener(ThreadGuard::guarded("calendar", [weak, weakShared] {
            if (auto shared = weakShared.lock())
                shared->postToMain([weak] {
                    if (auto alive = weak.lock())
                        (*alive)->refresh();
                });
        }));
        return store;
    }

    // None when the service answers, else why not.
    std::optional<std::string> check() {
        std::string reason;
        platform::CalendarStore* calendar = opened(reason);
        if (!calendar)
            return reason;
        try {
            calendar->checkAvailable();
        } catch (const platform::CalendarUnavailable& error) {
            return std::string(error.what());
        }
        return std::nullopt;
    }

    std::vector<CalendarEvent> read(Date from, Date to) {
        if (status.load() != Status::allowed || !(to > from))
            return {};
        std::string reason;
        platform::CalendarStore* calendar = opened(reason);
        if (!calendar)
            return {};
        platform::CalendarStore::Read found;
        try {
            found = calendar->occurrences(from.timeIntervalSince1970(), to.timeIntervalSince1970());
        } catch (const platform::CalendarUnavailable& error) {
            logOnce(std::string("calendar: no events read — ") + error.what());
            return {};
        } catch (const std::exception& error) {
            // Whatever else a store meets (memory, a module's fault) ends this read, not the process.
            logOnce(std::string("calendar: no events read — ") + error.what());
            return {};
        }
        for (const std::string& skipped : found.skipped)
            logOnce("calendar: skipped " + skipped);
        return CalendarEvent::fromOccurrences(found.occurrences);
    }
};

CalendarAccess::CalendarAccess(MainQueue& mainQueue, Options options, QObject* parent)
    : QObject(parent), mainQueue_(mainQueue), shared_(std::make_shared<Shared>()),
      self_(std::make_shared<CalendarAccess*>(this)) {
    if (!options.now)
        options.now = [] { return ContinuousClock::system().now(); };
    if (!options.worker)
        options.worker = [](std::function<void()> work) {
            std::thread(ThreadGuard::guarded("calendar", [work = std::move(work)] {
                SerialQueue::lowerCurrentThread(SerialQueue::QualityOfService::utility);
                work();
            })).detach();
        };
    shared_->mainQueue = &mainQueue;
    shared_->options = std::move(options);
    shared_->self = self_;
    // The service is asked off the main thread; access follows once it answers.
    updateStatus();
}

CalendarAccess::~CalendarAccess() {
    {
        std::lock_guard lock(shared_->mainQueueMutex);
        shared_->mainQueue = nullptr;
    }
    std::lock_guard lock(shared_->storeMutex);
    if (shared_->store && shared_->listener)
        shared_->store->removeChangeListener(*shared_->listener);
}

void CalendarAccess::updateStatus(std::function<void()> answered) {
    std::weak_ptr<CalendarAccess*> weak = self_;
    auto shared = shared_;
    shared_->options.worker([shared, weak, answered = std::move(answered)] {
        std::optional<std::string> reason = shared->check();
        shared->postToMain([weak, reason, answered] {
            auto alive = weak.lock();
            if (!alive)
                return;
            (*alive)->applyStatus(reason ? Status::denied : Status::allowed, reason);
            if (answered)
                answered();
        });
    });
}

bool CalendarAccess::requestAccess() {
    // There is no prompt on this computer: asking is looking again.
    std::optional<std::string> reason = shared_->check();
    FileLog::write(reason ? "calendar: not allowed" : "calendar: allowed");
    applyStatus(reason ? Status::denied : Status::allowed, reason);
    return status_ == Status::allowed;
}

void CalendarAccess::applyStatus(Status status, const std::optional<std::string>& reason) {
    if (reason)
        shared_->logOnce("calendar: " + *reason);
    if (status == status_)
        return;
    status_ = status;
    shared_->status = status;
    emit statusChanged();
    bumpRevision();
    readIsStale_ = true;
    if (status == Status::allowed) {
        std::function<void()> onAllowed;
        {
            std::lock_guard lock(shared_->onAllowedMutex);
            onAllowed = shared_->onAllowed;
        }
        if (onAllowed)
            onAllowed();
    }
}

void CalendarAccess::bumpRevision() {
    ++revision_;
    emit revisionChanged();
}

void CalendarAccess::refresh() {
    updateStatus();
    bumpRevision();
    readIsStale_ = true;
    std::optional<std::pair<Date, Date>> window;
    if (reading_)
        window = {reading_->from, reading_->to};
    else if (read_)
        window = {read_->from, read_->to};
    if (window)
        startRead(window->first, window->second, changeDelay);
}

void CalendarAccess::startRead(Date from, Date to, std::chrono::nanoseconds delay) {
    // A newer read makes every earlier one drop its result.
    const std::uint64_t generation = ++generation_;
    reading_ = Reading{generation, from, to};
    std::weak_ptr<CalendarAccess*> weak = self_;
    auto shared = shared_;
    mainQueue_.post(
        [weak, shared, generation, from, to] {
            auto alive = weak.lock();
            if (!alive || !(*alive)->reading_ || (*alive)->reading_->generation != generation)
                return;
            shared->options.worker([weak, shared, generation, from, to] {
                std::vector<CalendarEvent> events = shared->read(from, to);
                shared->postToMain([weak, shared, generation, from, to, events = std::move(events)]() mutable {
                    auto alive = weak.lock();
                    if (!alive)
                        return;
                    CalendarAccess& access = **alive;
                    if (!access.reading_ || access.reading_->generation != generation)
                        return;
                    access.read_ = CachedRead{std::move(events), from, to, shared->options.now()};
                    access.readIsStale_ = false;
                    access.reading_.reset();
                    access.bumpRevision();
                });
            });
        },
        delay);
}

std::vector<CalendarEvent> CalendarAccess::events(Date from, Date to) { return shared_->read(from, to); }

platform::CalendarStore* CalendarAccess::store() {
    std::string reason;
    return shared_->opened(reason);
}

std::vector<CalendarEvent> CalendarAccess::upcomingEvents(Date from, Date to) {
    if (status_ != Status::allowed || !(to > from))
        return {};
    const bool serves = read_ && !readIsStale_ && read_->from <= from && to <= read_->to &&
                        shared_->options.now() - read_->at < std::chrono::duration<double>(cacheSeconds);
    if (!serves && !reading_)
        startRead(from, to.addingTimeInterval(cacheSeconds), {});
    return read_ ? read_->events : std::vector<CalendarEvent>{};
}

CalendarService::Access CalendarAccess::access() const {
    switch (shared_->status.load()) {
    case Status::notAsked:
        return Access::notAsked;
    case Status::allowed:
        return Access::allowed;
    case Status::denied:
        break;
    }
    return Access::denied;
}

CalendarMatch::Recording CalendarAccess::matchRecording(const Recording& recording) {
    CalendarMatch::Recording match;
    match.start = recording.start;
    match.end = recording.end;
    if (recording.app)
        match.app = MeetingAppDetector::kindFromRawValue(*recording.app);
    match.meetCode = recording.meetCode;
    match.heard = recording.heard;
    return match;
}

std::optional<Meeting::Event> CalendarAccess::bestEvent(const Recording& recording, Date from, Date to) {
    std::optional<CalendarEvent> best = CalendarMatch::bestEvent(matchRecording(recording), events(from, to));
    if (!best)
        return std::nullopt;
    return best->meetingEvent();
}

std::optional<Meeting::Event> CalendarAccess::eventForRecording(Date start, const std::optional<Meeting::Origin>& origin) {
    Recording recording;
    recording.start = start;
    if (origin)
        recording.app = origin->app;
    return bestEvent(recording, start.addingTimeInterval(-10800), start.addingTimeInterval(3600));
}

void CalendarAccess::setOnAllowed(std::function<void()> onAllowed) {
    std::lock_guard lock(shared_->onAllowedMutex);
    shared_->onAllowed = std::move(onAllowed);
}

std::optional<Meeting::Event> CalendarAccess::backfillLookup(const CalendarMatch::Recording& recording) {
    const Date end = recording.end.value_or(recording.start);
    std::optional<CalendarEvent> best = CalendarMatch::bestEvent(
        recording, events(recording.start.addingTimeInterval(-10800), end.addingTimeInterval(3600)));
    if (!best)
        return std::nullopt;
    return best->meetingEvent();
}

std::vector<std::optional<Meeting::Event>> CalendarAccess::backfill(const std::vector<Recording>& recordings) {
    std::vector<std::optional<Meeting::Event>> found(recordings.size());
    if (shared_->status.load() != Status::allowed)
        return found;
    for (std::size_t i = 0; i < recordings.size(); ++i)
        found[i] = backfillLookup(matchRecording(recordings[i]));
    return found;
}

} // namespace corvanel
