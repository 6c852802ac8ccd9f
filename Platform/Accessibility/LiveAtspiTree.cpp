#include "Platform/Accessibility/LiveAtspiTree.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace corvanel::platform {

namespace {

constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* registryName = "org.a11y.atspi.Registry";
// The session bus answers in milliseconds; a loaded machine may take a second.
constexpr std::uint64_t sessionTimeoutMicroseconds = 3'000'000;

struct ErrorHolder {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~ErrorHolder() { sd_bus_error_free(&error); }
};

std::string currentSessionAddress() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address ? address : "";
}

// Calls a method on the session bus and hands its reply to `read`; nothing is read when the bus or the
// call failed.
template <typename Read, typename... Arguments>
void callSessionBus(const char* destination, const char* path, const char* interface, const char* member,
                    Read&& read, const char* types, Arguments... arguments) {
    sd_bus* session = nullptr;
    if (sd_bus_open_user(&session) < 0)
        return;
    sd_bus_set_method_call_timeout(session, sessionTimeoutMicroseconds);
    ErrorHolder error;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(session, destination, path, interface, member, &error.error, &reply, types,
                           arguments...) >= 0)
        read(reply);
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(session);
}

// The accessibility bus's address, from org.a11y.Bus on the session bus.
std::optional<std::string> accessibilityBusAddress() {
    std::optional<std::string> found;
    callSessionBus(
        "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
        [&](sd_bus_message* reply) {
            const char* address = nullptr;
            if (sd_bus_message_read(reply, "s", &address) >= 0 && address && *address)
                found = address;
        },
        "");
    return found;
}

bool readObject(sd_bus_message* message, AtspiObject& object) {
    const char* bus = nullptr;
    const char* path = nullptr;
    if (sd_bus_message_read(message, "(so)", &bus, &path) < 0)
        return false;
    object = {bus ? bus : "", path ? path : ""};
    return true;
}

std::optional<std::vector<AtspiObject>> readObjects(sd_bus_message* message) {
    if (sd_bus_message_enter_container(message, 'a', "(so)") < 0)
        return std::nullopt;
    std::vector<AtspiObject> objects;
    AtspiObject object;
    while (sd_bus_message_peek_type(message, nullptr, nullptr) > 0 && readObject(message, object))
        objects.push_back(object);
    sd_bus_message_exit_container(message);
    return objects;
}

std::optional<std::string> readString(sd_bus_message* message) {
    const char* text = nullptr;
    if (sd_bus_message_read(message, "s", &text) < 0 || !text)
        return std::nullopt;
    return std::string(text);
}

// One call of a pipelined round: what it asks, and what its answer does with the reading.
struct PendingCall {
    std::function<bool(sd_bus_message*)> parse;
    sd_bus_slot* slot = nullptr;
    bool done = false;
    bool timedOut = false;
    bool failed = false;
    int* pending = nullptr;
};

int onReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* call = static_cast<PendingCall*>(userdata);
    call->done = true;
    --*call->pending;
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        call->failed = true;
        call->timedOut = sd_bus_message_get_errno(reply) == ETIMEDOUT ||
                         sd_bus_error_has_name(sd_bus_message_get_error(reply), SD_BUS_ERROR_NO_REPLY) ||
                         sd_bus_error_has_name(sd_bus_message_get_error(reply), SD_BUS_ERROR_TIMEOUT);
        return 0;
    }
    if (!call->parse(reply))
        call->failed = true;
    return 0;
}

// Sends every call at once and waits for the answers (or their time-outs). False when the connection
// failed under the round.
class Round {
public:
    explicit Round(sd_bus* bus) : bus_(bus) {}
    ~Round() {
        for (auto& call : calls_)
            sd_bus_slot_unref(call->slot);
    }

    // `append` adds the arguments; false when the call could not even be sent.
    PendingCall* add(const char* destination, const char* path, const char* interface, const char* member,
                     const std::function<int(sd_bus_message*)>& append, std::function<bool(sd_bus_message*)> parse,
                     std::uint64_t timeout) {
        sd_bus_message* message = nullptr;
        if (sd_bus_message_new_method_call(bus_, &message, destination, path, interface, member) < 0)
            return nullptr;
        auto call = std::make_unique<PendingCall>();
        call->parse = std::move(parse);
        call->pending = &pending_;
        if ((append && append(message) < 0) ||
            sd_bus_call_async(bus_, &call->slot, message, onReply, call.get(), timeout) < 0) {
            sd_bus_message_unref(message);
            return nullptr;
        }
        sd_bus_message_unref(message);
        ++pending_;
        calls_.push_back(std::move(call));
        return calls_.back().get();
    }

    // Waits at most `timeout` past the last call sent: sd-bus ends a call at its time-out only while it
    // processes, so the wait itself must not outlast it. A call still unanswered then has timed out.
    bool run(std::uint64_t timeout) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeout) +
                              std::chrono::milliseconds(20);
        while (pending_ > 0) {
            const int processed = sd_bus_process(bus_, nullptr);
            if (processed < 0)
                return false;
            if (processed > 0)
                continue;
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) {
                for (auto& call : calls_)
                    if (!call->done) {
                        call->done = true;
                        call->failed = true;
                        call->timedOut = true;
                    }
                pending_ = 0;
                return true;
            }
            const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(left).count() + 1;
            if (sd_bus_wait(bus_, static_cast<std::uint64_t>(wait)) < 0 && errno != EINTR)
                return false;
        }
        return true;
    }

private:
    sd_bus* bus_;
    int pending_ = 0;
    std::vector<std::unique_ptr<PendingCall>> calls_;
};

std::function<int(sd_bus_message*)> property(const char* interface, const char* name) {
    return [=](sd_bus_message* message) { return sd_bus_message_append(message, "ss", interface, name); };
}

std::function<bool(sd_bus_message*)> variantString(std::optional<std::string>& into) {
    return [&into](sd_bus_message* reply) {
        if (sd_bus_message_enter_container(reply, 'v', "s") < 0)
            return false;
        into = readString(reply);
        sd_bus_message_exit_container(reply);
        return into.has_value();
    };
}

} // namespace

LiveAtspiTree& LiveAtspiTree::shared() {
    static LiveAtspiTree tree;
    return tree;
}

LiveAtspiTree::~LiveAtspiTree() { dropConnection(); }

void LiveAtspiTree::dropConnection() {
    if (bus_)
        sd_bus_flush_close_unref(static_cast<sd_bus*>(bus_));
    bus_ = nullptr;
    applicationsOfProcesses_.clear();
}

void* LiveAtspiTree::connection() {
    auto* bus = static_cast<sd_bus*>(bus_);
    if (bus && sd_bus_is_open(bus) > 0 && sessionAddress_ == currentSessionAddress())
        return bus;
    dropConnection();
    sessionAddress_ = currentSessionAddress();
    const auto address = accessibilityBusAddress();
    if (!address)
        return nullptr;
    sd_bus* opened = nullptr;
    if (sd_bus_new(&opened) < 0)
        return nullptr;
    if (sd_bus_set_address(opened, address->c_str()) < 0 || sd_bus_set_bus_client(opened, 1) < 0 ||
        sd_bus_start(opened) < 0) {
        sd_bus_flush_close_unref(opened);
        return nullptr;
    }
    sd_bus_set_method_call_timeout(opened, requestTimeoutMicroseconds);
    bus_ = opened;
    return opened;
}

namespace {

// The calls of one object's read, and what their answers made of it.
struct ObjectRead {
    AtspiReading reading;
    std::vector<PendingCall*> calls;
    PendingCall* role = nullptr;
};

// Adds to the round the calls that `fields` asks of one object; their answers go into `read`, which
// must stay where it is until the round has run.
void addCalls(Round& round, const AtspiObject& object, unsigned fields, ObjectRead& read) {
    const char* destination = object.bus.c_str();
    const char* path = object.path.c_str();
    const std::uint64_t timeout = LiveAtspiTree::requestTimeoutMicroseconds;
    AtspiReading& reading = read.reading;
    const auto add = [&](const char* interface, const char* member, const std::function<int(sd_bus_message*)>& append,
                         std::function<bool(sd_bus_message*)> parse) {
        PendingCall* call = round.add(destination, path, interface, member, append, std::move(parse), timeout);
        if (call)
            read.calls.push_back(call);
        return call;
    };
    if (fields & atspiRole)
        read.role = add(accessibleInterface, "GetRoleName", nullptr, [&reading](sd_bus_message* reply) {
            const auto name = readString(reply);
            reading.roleName = name.value_or("");
            return name.has_value();
        });
    if (fields & atspiName)
        add(propertiesInterface, "Get", property(accessibleInterface, "Name"), variantString(reading.name));
    if (fields & atspiDescription)
        add(propertiesInterface, "Get", property(accessibleInterface, "Description"),
            variantString(reading.description));
    if (fields & atspiAccessibleId)
        add(propertiesInterface, "Get", property(accessibleInterface, "AccessibleId"),
            variantString(reading.accessibleId));
    if (fields & atspiParent)
        add(propertiesInterface, "Get", property(accessibleInterface, "Parent"), [&reading](sd_bus_message* reply) {
            if (sd_bus_message_enter_container(reply, 'v', "(so)") < 0)
                return false;
            AtspiObject parent;
            const bool read = readObject(reply, parent);
            sd_bus_message_exit_container(reply);
            if (read)
                reading.parent = parent;
            return read;
        });
    if (fields & atspiChildren)
        add(accessibleInterface, "GetChildren", nullptr, [&reading](sd_bus_message* reply) {
            reading.children = readObjects(reply);
            return reading.children.has_value();
        });
    if (fields & atspiAttributes)
        add(accessibleInterface, "GetAttributes", nullptr, [&reading](sd_bus_message* reply) {
            if (sd_bus_message_enter_container(reply, 'a', "{ss}") < 0)
                return false;
            std::map<std::string, std::string> attributes;
            const char* key = nullptr;
            const char* value = nullptr;
            while (sd_bus_message_read(reply, "{ss}", &key, &value) > 0)
                attributes[key ? key : ""] = value ? value : "";
            sd_bus_message_exit_container(reply);
            reading.attributes = std::move(attributes);
            return true;
        });
    if (fields & atspiStates)
        add(accessibleInterface, "GetState", nullptr, [&reading](sd_bus_message* reply) {
            if (sd_bus_message_enter_container(reply, 'a', "u") < 0)
                return false;
            std::uint64_t states = 0;
            std::uint32_t word = 0;
            for (int index = 0; index < 2 && sd_bus_message_read(reply, "u", &word) > 0; ++index)
                states |= static_cast<std::uint64_t>(word) << (32 * index);
            sd_bus_message_exit_container(reply);
            reading.states = states;
            return true;
        });
    if (fields & atspiInterfaces)
        add(accessibleInterface, "GetInterfaces", nullptr, [&reading](sd_bus_message* reply) {
            char** names = nullptr;
            if (sd_bus_message_read_strv(reply, &names) < 0)
                return false;
            std::vector<std::string> list;
            for (char** name = names; name && *name; ++name) {
                list.emplace_back(*name);
                std::free(*name);
            }
            std::free(names);
            reading.interfaces = std::move(list);
            return true;
        });
    if (fields & atspiExtents)
        add(
            "org.a11y.atspi.Component", "GetExtents",
            [](sd_bus_message* message) { return sd_bus_message_append(message, "u", 0u); },
            [&reading](sd_bus_message* reply) {
                AtspiExtents extents;
                if (sd_bus_message_read(reply, "(iiii)", &extents.x, &extents.y, &extents.width, &extents.height) < 0)
                    return false;
                reading.extents = extents;
                return true;
            });
    if (fields & atspiText)
        add(
            "org.a11y.atspi.Text", "GetText",
            [](sd_bus_message* message) { return sd_bus_message_append(message, "ii", 0, -1); },
            [&reading](sd_bus_message* reply) {
                reading.text = readString(reply);
                return reading.text.has_value();
            });
    if (fields & atspiDocumentURL)
        add(
            "org.a11y.atspi.Document", "GetAttributeValue",
            [](sd_bus_message* message) { return sd_bus_message_append(message, "s", "DocURL"); },
            [&reading](sd_bus_message* reply) {
                reading.documentURL = readString(reply);
                return reading.documentURL.has_value();
            });
}

// The fields to ask in the first round: the role when nothing else is asked, and the name beside the
// description when no description is asked to wait for.
unsigned firstRoundFields(unsigned fields) {
    if ((fields & atspiNameWithoutDescription) && !(fields & atspiDescription))
        fields |= atspiName;
    if ((fields & atspiName) || !(fields & atspiDescription))
        fields &= ~atspiNameWithoutDescription;
    if ((fields & ~unsigned(atspiNameWithoutDescription)) == 0)
        fields |= atspiRole;
    return fields;
}

bool anyTimedOut(const ObjectRead& read) {
    return std::any_of(read.calls.begin(), read.calls.end(), [](const PendingCall* call) { return call->timedOut; });
}

// Whether the object answered: its role, where the role was asked; else any of the calls.
bool answered(const ObjectRead& read) {
    if (read.role)
        return !read.role->failed;
    return std::any_of(read.calls.begin(), read.calls.end(), [](const PendingCall* call) { return !call->failed; });
}

} // namespace

LiveAtspiTree::Result LiveAtspiTree::read(const AtspiObject& object, unsigned fields) {
    return std::move(readAll({object}, fields).front());
}

std::vector<LiveAtspiTree::Result> LiveAtspiTree::readAll(const std::vector<AtspiObject>& objects, unsigned fields) {
    std::vector<Result> results(objects.size());
    std::lock_guard lock(mutex_);
    auto* bus = static_cast<sd_bus*>(connection());
    if (!bus)
        return results;
    fields = firstRoundFields(fields);
    std::vector<ObjectRead> reads(objects.size());
    {
        Round round(bus);
        for (std::size_t i = 0; i < objects.size(); ++i)
            if (!objects[i].bus.empty() && !objects[i].path.empty())
                addCalls(round, objects[i], fields, reads[i]);
        if (!round.run(requestTimeoutMicroseconds)) {
            dropConnection();
            return results;
        }
        for (std::size_t i = 0; i < objects.size(); ++i) {
            if (anyTimedOut(reads[i]))
                results[i].busy = true;
            else if (!reads[i].calls.empty() && answered(reads[i]))
                results[i].reading = std::move(reads[i].reading);
        }
    }
    if (fields & atspiNameWithoutDescription) {
        Round round(bus);
        std::vector<ObjectRead> names(objects.size());
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const auto& reading = results[i].reading;
            if (reading && (!reading->description || reading->description->empty()))
                addCalls(round, objects[i], atspiName, names[i]);
        }
        if (!round.run(requestTimeoutMicroseconds)) {
            dropConnection();
            return std::vector<Result>(objects.size());
        }
        for (std::size_t i = 0; i < objects.size(); ++i) {
            if (anyTimedOut(names[i]))
                results[i] = {std::nullopt, true};
            else if (results[i].reading && names[i].reading.name)
                results[i].reading->name = std::move(names[i].reading.name);
        }
    }
    return results;
}

std::optional<std::vector<AtspiObject>> LiveAtspiTree::applications() {
    std::lock_guard lock(mutex_);
    auto* bus = static_cast<sd_bus*>(connection());
    if (!bus)
        return std::nullopt;
    ErrorHolder error;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus, registryName, rootPath, accessibleInterface, "GetChildren", &error.error, &reply, "") <
        0) {
        if (sd_bus_is_open(bus) <= 0)
            dropConnection();
        return std::vector<AtspiObject>{};
    }
    auto objects = readObjects(reply);
    sd_bus_message_unref(reply);
    return objects.value_or(std::vector<AtspiObject>{});
}

std::optional<std::int32_t> LiveAtspiTree::processOf(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto* bus = static_cast<sd_bus*>(connection());
    if (!bus)
        return std::nullopt;
    ErrorHolder error;
    sd_bus_message* reply = nullptr;
    std::optional<std::int32_t> pid;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixProcessID", &error.error, &reply, "s", name.c_str()) >= 0) {
        std::uint32_t value = 0;
        if (sd_bus_message_read(reply, "u", &value) >= 0)
            pid = static_cast<std::int32_t>(value);
    }
    sd_bus_message_unref(reply);
    return pid;
}

std::optional<AtspiObject> LiveAtspiTree::applicationOfProcess(std::int32_t pid) {
    {
        std::lock_guard lock(mutex_);
        // The kept object is of this connection only: one opened anew (another session bus) forgets it.
        if (connection()) {
            const auto kept = applicationsOfProcesses_.find(pid);
            if (kept != applicationsOfProcesses_.end())
                return kept->second;
        }
    }
    const auto listed = applications();
    if (!listed || listed->empty())
        return std::nullopt;
    std::lock_guard lock(mutex_);
    auto* bus = static_cast<sd_bus*>(connection());
    if (!bus)
        return std::nullopt;
    std::vector<std::optional<std::int32_t>> pids(listed->size());
    Round round(bus);
    for (std::size_t i = 0; i < listed->size(); ++i) {
        const std::string& name = (*listed)[i].bus;
        round.add(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
            [&name](sd_bus_message* message) { return sd_bus_message_append(message, "s", name.c_str()); },
            [&pids, i](sd_bus_message* reply) {
                std::uint32_t value = 0;
                if (sd_bus_message_read(reply, "u", &value) < 0)
                    return false;
                pids[i] = static_cast<std::int32_t>(value);
                return true;
            },
            sessionTimeoutMicroseconds);
    }
    if (!round.run(sessionTimeoutMicroseconds)) {
        dropConnection();
        return std::nullopt;
    }
    for (std::size_t i = 0; i < listed->size(); ++i)
        if (pids[i] == pid) {
            applicationsOfProcesses_[pid] = (*listed)[i];
            return (*listed)[i];
        }
    return std::nullopt;
}

void LiveAtspiTree::forgetApplicationOfProcess(std::int32_t pid) {
    std::lock_guard lock(mutex_);
    applicationsOfProcesses_.erase(pid);
}

std::optional<std::int32_t> accessibilityBusOwnerProcess() {
    std::optional<std::int32_t> pid;
    callSessionBus(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
        [&](sd_bus_message* reply) {
            std::uint32_t value = 0;
            if (sd_bus_message_read(reply, "u", &value) >= 0)
                pid = static_cast<std::int32_t>(value);
        },
        "s", "org.a11y.Bus");
    return pid;
}

} // namespace corvanel::platform
