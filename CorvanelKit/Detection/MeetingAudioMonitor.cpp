#include "CorvanelKit/Detection/MeetingAudioMonitor.h"

#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelKit/Detection/CapturingProcesses.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

namespace corvanel {

namespace {

using Clock = std::chrono::steady_clock;
using platform::ClientStream;

// The words of an inhibitor's reason that mark a call.
constexpr std::array<std::string_view, 7> callWords{"call", "calls", "calling", "meeting", "conference", "huddle", "voip"};

std::optional<std::string> executablePath(std::int32_t pid) {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error || path.empty())
        return std::nullopt;
    return path.string();
}

} // namespace

bool MeetingAudioMonitor::marksCall(const MeetingHost& host, std::string_view why) {
    if (why == "WebRTC has active PeerConnections")
        return true;
    if (host.kind != MeetingHost::Kind::app)
        return false;
    if (why == "Describe Activity Type" && host.app == MeetingAppDetector::Kind::zoom)
        return true;
    std::string word;
    const auto isCallWord = [&word] {
        return std::find(callWords.begin(), callWords.end(), word) != callWords.end();
    };
    for (std::size_t at = 0; at < why.size();) {
        const auto byte = static_cast<unsigned char>(why[at]);
        std::size_t length = 1;
        bool letter = false;
        if (byte < 0x80) {
            letter = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
        } else {
            // Letters of other scripts are letters too, so that a longer word holding "call" is no call;
            // the punctuation blocks ("…", "–", "«", the CJK marks) part words.
            length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            char32_t point = byte & (length == 4 ? 0x07 : length == 3 ? 0x0F : 0x1F);
            for (std::size_t i = 1; i < length && at + i < why.size(); ++i)
                point = (point << 6) | (static_cast<unsigned char>(why[at + i]) & 0x3F);
            letter = !(point < 0xC0 || (point >= 0x2000 && point <= 0x206F) || (point >= 0x3000 && point <= 0x303F) ||
                       point == 0xD7 || point == 0xF7);
        }
        if (letter) {
            for (std::size_t i = 0; i < length && at + i < why.size(); ++i) {
                const char c = why[at + i];
                word.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
            }
        } else {
            if (isCallWord())
                return true;
            word.clear();
        }
        at += length;
    }
    return isCallWord();
}

class MeetingAudioMonitor::Engine {
public:
    explicit Engine(Sources sources) : sources_(std::move(sources)) {
        if (!sources_.log)
            sources_.log = [](const std::string& line) { FileLog::write(line); };
        thread_ =
            std::jthread(ThreadGuard::guarded("detection", [this](std::stop_token stop) { run(stop); }));
    }

    ~Engine() {
        thread_.request_stop();
        wake_.notify_all();
        thread_.join();
        removeServerListeners();
    }

    std::uint64_t makeID() {
        std::lock_guard lock(mutex_);
        return nextID_++;
    }

    void addListener(std::uint64_t id, OnChange onChange) {
        std::lock_guard lock(mutex_);
        const bool replaced = listeners_.contains(id);
        listeners_[id] = std::move(onChange);
        if (replaced)
            return;
        if (started_ && !stopRequested_)
            greet_.push_back(id);
        else
            startRequested_ = true;
        wake_.notify_all();
    }

    void removeListener(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        if (listeners_.erase(id) == 0)
            return;
        std::erase(greet_, id);
        if (listeners_.empty() && (started_ || startRequested_)) {
            stopRequested_ = started_;
            startRequested_ = false;
            wake_.notify_all();
        }
    }

    std::vector<MeetingHostAudio> current() {
        std::unique_lock lock(mutex_);
        // The first evaluation of a start may wait for a missing server to time out.
        wake_.wait_for(lock, std::chrono::seconds(10), [this] {
            return last_ || !(started_ || startRequested_) || stopRequested_;
        });
        return last_ && !stopRequested_ ? *last_ : std::vector<MeetingHostAudio>{};
    }

private:
    struct Process {
        MeetingHost host;
        std::optional<std::string> appPath;
        std::optional<std::string> bundleID;
    };
    struct Owner {
        std::string who;
        std::optional<Process> process;
    };
    using StreamKey = std::pair<ClientStream::Direction, std::uint32_t>;

    void run(std::stop_token stop) {
        while (!stop.stop_requested()) {
            bool stopping = false;
            bool starting = false;
            bool restarted = false;
            bool dirty = false;
            bool pollDue = false;
            std::vector<std::uint64_t> greet;
            {
                std::unique_lock lock(mutex_);
                const auto ready = [this] {
                    return stopRequested_ || startRequested_ || restarted_ || dirty_ || !greet_.empty() ||
                           (polling_ && Clock::now() >= nextPoll_);
                };
                if (polling_)
                    wake_.wait_until(lock, stop, nextPoll_, ready);
                else
                    wake_.wait(lock, stop, ready);
                if (stop.stop_requested())
                    return;
                stopping = std::exchange(stopRequested_, false);
                starting = std::exchange(startRequested_, false);
                restarted = std::exchange(restarted_, false);
                dirty = std::exchange(dirty_, false);
                greet = std::exchange(greet_, {});
                pollDue = polling_ && Clock::now() >= nextPoll_;
                if (stopping)
                    shutDown();
                if (starting)
                    started_ = true;
            }
            if (stopping)
                removeServerListeners();
            if (!starting && !isStarted())
                continue;
            if (starting) {
                addServerListeners();
                dirty = true;
            }
            if (restarted && !starting) {
                sources_.log("meeting audio: the sound server restarted; listening to it again");
                removeServerListeners();
                addServerListeners();
                inspected_.clear();
                dirty = true;
            }
            for (const std::uint64_t id : greet)
                tell(id);
            if (dirty || pollDue)
                evaluate();
        }
    }

    bool isStarted() {
        std::lock_guard lock(mutex_);
        return started_;
    }

    // Under the lock: forgets everything, so that the next start reports afresh.
    void shutDown() {
        started_ = false;
        polling_ = false;
        last_.reset();
        inspected_.clear();
        streams_.clear();
        calls_.clear();
        owners_.clear();
        wake_.notify_all();
    }

    void addServerListeners() {
        if (!sources_.server)
            return;
        eventListener_ = sources_.server->addListener([this](platform::SoundServer::Event event) {
            if (event != platform::SoundServer::Event::restarted)
                return;
            std::lock_guard lock(mutex_);
            restarted_ = true;
            wake_.notify_all();
        });
        streamListener_ = sources_.server->addStreamListener([this] {
            std::lock_guard lock(mutex_);
            dirty_ = true;
            wake_.notify_all();
        });
    }

    void removeServerListeners() {
        if (!sources_.server)
            return;
        if (eventListener_)
            sources_.server->removeListener(std::exchange(eventListener_, 0));
        if (streamListener_)
            sources_.server->removeStreamListener(std::exchange(streamListener_, 0));
    }

    void tell(std::uint64_t id) {
        OnChange onChange;
        std::vector<MeetingHostAudio> list;
        {
            std::lock_guard lock(mutex_);
            const auto found = listeners_.find(id);
            if (found == listeners_.end())
                return;
            onChange = found->second;
            list = last_.value_or(std::vector<MeetingHostAudio>{});
        }
        onChange(list);
    }

    void readStreams() {
        if (!sources_.server) {
            if (!noServerLogged_)
                sources_.log("meeting audio: no sound server; no meeting applications are watched");
            noServerLogged_ = true;
            return;
        }
        try {
            streams_ = sources_.server->clientStreams();
            noServerLogged_ = false;
        } catch (const platform::SoundServerError& error) {
            // The picture stays as last read: a server that is away for a moment ends no call, and its
            // return relistens.
            if (!noServerLogged_)
                sources_.log("meeting audio: the sound server did not list its streams (" + error.operation() +
                             ", " + std::to_string(error.status()) + "); listening for its return");
            noServerLogged_ = true;
        }
    }

    std::optional<Process> inspect(const ClientStream& stream) const {
        if (stream.processID && *stream.processID == sources_.ownPid)
            return std::nullopt;
        if (stream.direction == ClientStream::Direction::record && stream.recordsMonitor)
            return std::nullopt;
        const auto id = MeetingAppDetector::streamIdentifier(stream, sources_.identify);
        if (!id || (sources_.ownBundleID && *id == *sources_.ownBundleID))
            return std::nullopt;
        return processOf(*id, stream.processBinary, stream.processID);
    }

    std::optional<Process> processOf(const std::string& id, const std::string& binary,
                                     std::optional<std::int32_t> pid) const {
        auto holder = MeetingAppDetector::hostOf(id, binary, sources_.isRunning);
        if (!holder)
            return std::nullopt;
        std::optional<std::string> path = sources_.desktopEntry ? sources_.desktopEntry(holder->bundleID) : std::nullopt;
        if (!path && pid)
            path = executablePath(*pid);
        return Process{holder->host, std::move(path), holder->bundleID};
    }

    std::unordered_map<MeetingHost, std::optional<std::string>> findCalls() {
        std::unordered_map<MeetingHost, std::optional<std::string>> result;
        auto inhibitors = sources_.inhibitors ? sources_.inhibitors() : std::nullopt;
        if (!inhibitors)
            return result;
        std::map<std::int32_t, Owner> owners;
        for (const Inhibitor& inhibitor : *inhibitors) {
            if (!inhibitor.pid) {
                // The desktop session's inhibitors name the application instead of the process.
                if (!inhibitor.appID || (sources_.ownBundleID && *inhibitor.appID == *sources_.ownBundleID))
                    continue;
                if (auto process = processOf(*inhibitor.appID, {}, std::nullopt);
                    process && marksCall(process->host, inhibitor.why))
                    result[process->host] = process->appPath;
                continue;
            }
            if (*inhibitor.pid <= 0 || *inhibitor.pid == sources_.ownPid)
                continue;
            const std::int32_t pid = *inhibitor.pid;
            auto owner = owners.find(pid);
            if (owner == owners.end()) {
                const auto cached = owners_.find(pid);
                if (cached != owners_.end() && cached->second.who == inhibitor.who) {
                    owner = owners.emplace(pid, cached->second).first;
                } else {
                    std::optional<Process> process;
                    const auto id = sources_.identify ? sources_.identify(pid) : std::nullopt;
                    if (id && !(sources_.ownBundleID && *id == *sources_.ownBundleID))
                        process = processOf(*id, {}, pid);
                    owner = owners.emplace(pid, Owner{inhibitor.who, std::move(process)}).first;
                }
            }
            const auto& process = owner->second.process;
            if (process && marksCall(process->host, inhibitor.why))
                result[process->host] = process->appPath;
        }
        owners_ = std::move(owners);
        return result;
    }

    void evaluate() {
        readStreams();
        std::set<StreamKey> present;
        for (const ClientStream& stream : streams_) {
            const StreamKey key{stream.direction, stream.index};
            present.insert(key);
            if (!inspected_.contains(key))
                inspected_.emplace(key, inspect(stream));
        }
        std::erase_if(inspected_, [&present](const auto& entry) { return !present.contains(entry.first); });

        std::unordered_map<MeetingHost, MeetingHostAudio> records;
        bool uses = false;
        for (const ClientStream& stream : streams_) {
            const auto& process = inspected_.at({stream.direction, stream.index});
            if (!process || stream.corked)
                continue;
            uses = true;
            auto [entry, added] = records.try_emplace(process->host);
            MeetingHostAudio& record = entry->second;
            record.host = process->host;
            if (stream.direction == ClientStream::Direction::record)
                record.capturesInput = true;
            else
                record.playsOutput = true;
            if (!record.appPath)
                record.appPath = process->appPath;
            if (!record.bundleID)
                record.bundleID = process->bundleID;
        }
        const bool checksCalls = !calls_.empty() || std::any_of(records.begin(), records.end(), [](const auto& entry) {
            return entry.second.capturesInput || entry.first.kind == MeetingHost::Kind::app;
        });
        if (checksCalls)
            calls_ = findCalls();
        for (const auto& [host, path] : calls_) {
            auto [entry, added] = records.try_emplace(host);
            entry->second.host = host;
            entry->second.holdsCall = true;
            if (!entry->second.appPath)
                entry->second.appPath = path;
        }
        std::vector<MeetingHostAudio> list;
        for (auto& [host, record] : records)
            list.push_back(std::move(record));
        std::sort(list.begin(), list.end(), [](const MeetingHostAudio& a, const MeetingHostAudio& b) {
            return a.host.sortKey() < b.host.sortKey();
        });

        std::map<std::uint64_t, OnChange> listeners;
        {
            std::lock_guard lock(mutex_);
            polling_ = uses || !calls_.empty();
            nextPoll_ = Clock::now() + sources_.poll;
            if (!started_ || (last_ && *last_ == list))
                return;
            last_ = list;
            listeners = listeners_;
            wake_.notify_all();
        }
        for (auto& [id, onChange] : listeners)
            onChange(list);
    }

    Sources sources_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::map<std::uint64_t, OnChange> listeners_;
    std::uint64_t nextID_ = 1;
    bool started_ = false;
    bool startRequested_ = false;
    bool stopRequested_ = false;
    bool restarted_ = false;
    bool dirty_ = false;
    bool polling_ = false;
    Clock::time_point nextPoll_{};
    std::vector<std::uint64_t> greet_;
    std::optional<std::vector<MeetingHostAudio>> last_;

    // The engine thread's own.
    std::vector<ClientStream> streams_;
    std::map<StreamKey, std::optional<Process>> inspected_;
    std::unordered_map<MeetingHost, std::optional<std::string>> calls_;
    std::map<std::int32_t, Owner> owners_;
    bool noServerLogged_ = false;
    platform::SoundServer::ListenerID eventListener_ = 0;
    platform::SoundServer::ListenerID streamListener_ = 0;

    std::jthread thread_;
};

std::shared_ptr<MeetingAudioMonitor::Engine> MeetingAudioMonitor::makeEngine(Sources sources) {
    return std::make_shared<Engine>(std::move(sources));
}

MeetingAudioMonitor::MeetingAudioMonitor(std::shared_ptr<Engine> engine, OnChange onChange)
    : engine_(std::move(engine)), onChange_(std::move(onChange)), id_(engine_->makeID()) {}

MeetingAudioMonitor::~MeetingAudioMonitor() { stop(); }

void MeetingAudioMonitor::start() { engine_->addListener(id_, onChange_); }

void MeetingAudioMonitor::stop() { engine_->removeListener(id_); }

std::vector<MeetingHostAudio> MeetingAudioMonitor::current() { return engine_->current(); }

} // namespace corvanel
