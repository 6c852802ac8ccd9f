#pragma once

#include "CorvanelCore/Foundation/ContinuousClock.h"
#include "CorvanelKit/Readers/AXValues.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvanel {

// The rectangle of an element on the screen, in points.
struct AXFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const AXFrame&) const = default;
};

// How the readers see an application's accessibility tree, live or recorded. A request never throws and
// never blocks for long: an element that cannot be read gives nothing, and `busy` says the application
// answered (or failed to answer in time) that it cannot complete the request now, which ends the walk
// that asked.
class AXTreeSource {
public:
    using Instant = ContinuousClock::Instant;

    struct Reading {
        std::optional<AXValues> values; // none: the element cannot be read
        bool busy = false;
    };
    struct WindowList {
        std::vector<AXElement> windows; // in the application's own order
        bool busy = false;
    };

    virtual ~AXTreeSource() = default;

    // The named attributes of one element, read in one request.
    virtual Reading attributes(const AXElement& element, const std::vector<std::string>& names) = 0;
    // The same names of several elements, one reading for each in their order, as `attributes` reads
    // them; a live tree asks for them all at once, where one by one would wait out a round trip each.
    virtual std::vector<Reading> attributesOfAll(const std::vector<AXElement>& elements,
                                                 const std::vector<std::string>& names);
    virtual WindowList windows(const AXElement& application) = 0;
    // The current value of a Boolean attribute; none when it has none or cannot be read.
    virtual std::optional<bool> boolAttribute(const AXElement& element, const std::string& name) = 0;
    // Failures are silent.
    virtual void setBoolAttribute(const AXElement& element, const std::string& name, bool value) = 0;
    // The same for all elements of one process of this tree; differs between processes and trees.
    virtual std::string processKey(const AXElement& element) = 0;
    // Records (or forgets) that this application holds the attribute switched on in the element's
    // process, so that a later launch can undo it after an end without letting go.
    virtual void holdSwitch(const AXElement& element, const std::string& name, bool isHeld) = 0;
    // The instant of the most recent change of the active desktop, or none when none has been seen.
    virtual std::optional<Instant> lastDesktopMove() = 0;
    // The element of the application of a process, through which readers reach its windows.
    virtual AXElement applicationElement(std::int32_t pid) = 0;

    // The key under which the process counts the holders of one switch: the element's process and the
    // attribute, where each process has switches of its own. A tree whose switches are one for the whole
    // desktop keys them all alike, so that no holder turns it off under another.
    virtual std::string switchKey(const AXElement& element, const std::string& name) {
        return processKey(element) + " " + name;
    }
    // The clock of walk deadlines and window listings.
    virtual ContinuousClock& clock() { return ContinuousClock::system(); }

    // A bounded depth-first walk from `root` in pre-order, children in the application's order. The
    // visitor gets each element read, its values and the state that reached it, and answers none (do not
    // enter this element) or the state to hand to its children. Every element read lowers `budget` by 1;
    // a busy answer or the deadline sets it to 0 and ends the walk, so one budget shared by several walks
    // ends them all. An element at `depthLimit` is visited but not entered.
    template <class State, class Visitor>
    void walk(const AXElement& root, std::vector<std::string> names, State state, int depthLimit, int& budget,
              Instant deadline, Visitor&& visitor);

    // The element's rectangle from "AXPosition" and "AXSize", read in one request.
    std::optional<AXFrame> frame(const AXElement& element);
};

template <class State, class Visitor>
void AXTreeSource::walk(const AXElement& root, std::vector<std::string> names, State state, int depthLimit,
                        int& budget, Instant deadline, Visitor&& visitor) {
    if (std::find(names.begin(), names.end(), "AXChildren") == names.end())
        names.emplace_back("AXChildren");
    struct Entry {
        AXElement element;
        State state;
        int depth;
    };
    std::vector<Entry> stack;
    stack.push_back({root, std::move(state), 0});
    while (!stack.empty()) {
        Entry entry = std::move(stack.back());
        stack.pop_back();
        if (budget <= 0)
            return;
        --budget;
        Reading read = attributes(entry.element, names);
        if (read.busy || clock().now() >= deadline) {
            budget = 0;
            return;
        }
        if (!read.values)
            continue;
        std::optional<State> next = visitor(entry.element, *read.values, entry.state);
        if (!next || entry.depth >= depthLimit)
            continue;
        const std::vector<AXElement> children = read.values->children();
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            stack.push_back({*child, *next, entry.depth + 1});
    }
}

} // namespace corvanel
