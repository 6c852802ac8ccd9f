#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvanel::platform {

// One object of the desktop's accessibility bus: the unique bus name of its application's connection
// and its object path.
struct AtspiObject {
    std::string bus;
    std::string path;
    bool operator==(const AtspiObject&) const = default;
};

struct AtspiExtents {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const AtspiExtents&) const = default;
};

// What one read of an object asked for, as flags.
enum AtspiField : unsigned {
    atspiRole = 1u << 0,        // the role's name ("push button"); asked when nothing else is
    atspiName = 1u << 1,
    atspiDescription = 1u << 2,
    atspiChildren = 1u << 3,
    atspiParent = 1u << 4,
    atspiAttributes = 1u << 5,  // the object's attributes ("id", "class" of web content)
    atspiStates = 1u << 6,
    atspiInterfaces = 1u << 7,
    atspiExtents = 1u << 8,     // in screen coordinates
    atspiText = 1u << 9,        // the text of the Text interface
    atspiAccessibleId = 1u << 10,
    atspiDocumentURL = 1u << 11, // the Document interface's "DocURL"
    // The name, asked after the description and only of the objects whose description came back empty:
    // a description that stands in for the name costs one call where it is there.
    atspiNameWithoutDescription = 1u << 12,
};

// The answers of one read; a part that failed or was not asked for is absent.
struct AtspiReading {
    std::string roleName;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::vector<AtspiObject>> children;
    std::optional<AtspiObject> parent;
    std::optional<std::map<std::string, std::string>> attributes;
    std::optional<std::uint64_t> states; // bit n is state n of the accessibility states
    std::optional<std::vector<std::string>> interfaces;
    std::optional<AtspiExtents> extents;
    std::optional<std::string> text;
    std::optional<std::string> accessibleId;
    std::optional<std::string> documentURL;
};

// The accessibility bus of the desktop, reached as AccessibilityTrust reaches it (its address from
// org.a11y.Bus on the session bus). One connection for the process, opened at the first request and
// again after the bus went or the session bus changed; requests from several threads take turns on it.
// Every call to an application carries a 0.25 s time-out: an application that does not answer in
// time counts as busy, so a hung application costs a reader at most that much per element, or per
// round of elements read together.
class LiveAtspiTree {
public:
    static constexpr std::uint64_t requestTimeoutMicroseconds = 250'000;
    static constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";
    // State numbers of the accessibility states.
    static constexpr int stateChecked = 4;
    static constexpr int statePressed = 20;

    struct Result {
        std::optional<AtspiReading> reading; // none: the object cannot be read (gone, no bus)
        bool busy = false;
    };

    static LiveAtspiTree& shared();

    // The parts `fields` names, asked all at once as pipelined calls. An object that answers none of
    // them cannot be read.
    Result read(const AtspiObject& object, unsigned fields);
    // The same of several objects, every call of every object sent at once: one round trip for the lot
    // (two where a name is asked without a description), one result for each object, in their order.
    std::vector<Result> readAll(const std::vector<AtspiObject>& objects, unsigned fields);
    // The applications the registry lists; none when there is no accessibility bus.
    std::optional<std::vector<AtspiObject>> applications();
    // The application object of a process, found through the process ids of the listed applications'
    // connections, and kept for the connection's life: a process keeps its connection while it runs.
    std::optional<AtspiObject> applicationOfProcess(std::int32_t pid);
    // Forgets the application object kept for a process, once it could not be read (its connection
    // went: the process ended, or joined the bus anew).
    void forgetApplicationOfProcess(std::int32_t pid);
    // The process of a connection of the accessibility bus.
    std::optional<std::int32_t> processOf(const std::string& bus);

    LiveAtspiTree() = default;
    ~LiveAtspiTree();
    LiveAtspiTree(const LiveAtspiTree&) = delete;
    LiveAtspiTree& operator=(const LiveAtspiTree&) = delete;

private:
    // Under `mutex_`: the open connection, or none when the bus cannot be reached.
    void* connection();
    void dropConnection();

    std::mutex mutex_;
    void* bus_ = nullptr;
    std::string sessionAddress_;
    std::map<std::int32_t, AtspiObject> applicationsOfProcesses_; // of the open connection
};

// The process that owns org.a11y.Bus on the session bus (the desktop's bus launcher), through which the
// desktop-wide switch goes; none without one.
std::optional<std::int32_t> accessibilityBusOwnerProcess();

} // namespace corvanel::platform
