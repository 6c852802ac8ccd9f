#include "CorvanelKit/Readers/LiveAXTree.h"

#include "CorvanelKit/Readers/HeldSwitches.h"
#include "Platform/Desktop/X11DesktopMoves.h"
#include "Platform/System/AccessibilityTrust.h"
#include "Platform/System/ProcessIdentity.h"

#include <algorithm>
#include <unistd.h>

namespace corvanel {

namespace {

using platform::AtspiObject;
using platform::AtspiReading;
using platform::LiveAtspiTree;

bool hasState(const AtspiReading& reading, int state) {
    return reading.states && ((*reading.states >> state) & 1u) != 0;
}

bool isToggleRole(const std::string& role) { return role == "toggle button" || role == "check box"; }

bool hasInterface(const AtspiReading& reading, const char* name) {
    return reading.interfaces && std::find(reading.interfaces->begin(), reading.interfaces->end(), name) !=
                                     reading.interfaces->end();
}

std::string roleOf(const AtspiReading& reading) {
    const std::string& role = reading.roleName;
    // An application's children are its windows, whatever their role: a top-level Qt widget is "filler".
    if (reading.parent && reading.parent->path == LiveAtspiTree::rootPath && role != "application")
        return "AXWindow";
    if (role == "application")
        return "AXApplication";
    if (role == "push button")
        return "AXButton";
    if (isToggleRole(role))
        return "AXCheckBox";
    if (role == "combo box")
        return "AXPopUpButton";
    if (role == "label")
        return "AXStaticText";
    if (role == "entry" || hasInterface(reading, "org.a11y.atspi.EditableText"))
        return "AXTextField";
    // The role's name is the application's own text: ATK's toolkits and browsers say "document web",
    // Qt (and the browsers built on its web engine) "web document".
    if (role == "document web" || role == "web document")
        return "AXWebArea";
    return "AT:" + role;
}

std::vector<AXElement> elementsOf(const std::vector<AtspiObject>& objects) {
    std::vector<AXElement> elements;
    elements.reserve(objects.size());
    for (const auto& object : objects)
        elements.push_back(AXElement::live(object.bus, object.path));
    return elements;
}

void setText(AXValues& values, const char* name, const std::optional<std::string>& text) {
    if (text && !text->empty())
        values.set(name, *text);
}

} // namespace

std::shared_ptr<LiveAXTree> LiveAXTree::shared() {
    static const auto tree = std::make_shared<LiveAXTree>();
    return tree;
}

bool LiveAXTree::isSwitchAttribute(const std::string& name) {
    return name == "AXManualAccessibility" || name == "AXEnhancedUserInterface";
}

unsigned LiveAXTree::fields(const std::vector<std::string>& names) {
    unsigned fields = 0;
    for (const std::string& name : names) {
        if (name == "AXRole")
            fields |= platform::atspiRole | platform::atspiParent | platform::atspiInterfaces;
        else if (name == "AXTitle")
            fields |= platform::atspiName;
        else if (name == "AXDescription")
            fields |= platform::atspiDescription | platform::atspiNameWithoutDescription;
        else if (name == "AXValue")
            fields |= platform::atspiRole | platform::atspiStates | platform::atspiText;
        else if (name == "AXIdentifier")
            fields |= platform::atspiAccessibleId;
        else if (name == "AXDOMIdentifier" || name == "AXDOMClassList")
            fields |= platform::atspiAttributes;
        else if (name == "AXURL")
            fields |= platform::atspiDocumentURL;
        else if (name == "AXPosition" || name == "AXSize")
            fields |= platform::atspiExtents;
        else if (name == "AXChildren" || name == "AXWindows")
            fields |= platform::atspiChildren;
        else if (name == "AXParent")
            fields |= platform::atspiParent;
    }
    // Names of nothing the bus holds still tell whether the element answers.
    return fields ? fields : unsigned(platform::atspiRole);
}

AXValues LiveAXTree::values(const AtspiReading& reading, const std::vector<std::string>& names) {
    AXValues values;
    for (const std::string& name : names) {
        if (name == "AXRole") {
            values.set(name, roleOf(reading));
        } else if (name == "AXTitle") {
            setText(values, "AXTitle", reading.name);
        } else if (name == "AXDescription") {
            setText(values, "AXDescription",
                    reading.description && !reading.description->empty() ? reading.description : reading.name);
        } else if (name == "AXValue") {
            if (isToggleRole(reading.roleName)) {
                if (reading.states)
                    values.set(name, hasState(reading, LiveAtspiTree::stateChecked) ||
                                             hasState(reading, LiveAtspiTree::statePressed)
                                         ? 1.0
                                         : 0.0);
            } else {
                setText(values, "AXValue", reading.text);
            }
        } else if (name == "AXIdentifier") {
            setText(values, "AXIdentifier", reading.accessibleId);
        } else if (name == "AXDOMIdentifier" || name == "AXDOMClassList") {
            if (reading.attributes) {
                const auto found = reading.attributes->find(name == "AXDOMIdentifier" ? "id" : "class");
                if (found != reading.attributes->end() && !found->second.empty())
                    values.set(name, found->second);
            }
        } else if (name == "AXURL") {
            if (reading.documentURL && !reading.documentURL->empty())
                values.set(name, AXURL{*reading.documentURL});
        } else if (name == "AXPosition") {
            if (reading.extents)
                values.set(name, AXPoint{double(reading.extents->x), double(reading.extents->y)});
        } else if (name == "AXSize") {
            if (reading.extents)
                values.set(name, AXSize{double(reading.extents->width), double(reading.extents->height)});
        } else if (name == "AXChildren" || name == "AXWindows") {
            values.set(name, reading.children ? elementsOf(*reading.children) : std::vector<AXElement>{});
        } else if (name == "AXParent") {
            if (reading.parent && !reading.parent->bus.empty())
                values.set(name, AXElement::live(reading.parent->bus, reading.parent->path));
        }
    }
    return values;
}

std::optional<AtspiObject> LiveAXTree::object(const AXElement& element) {
    const auto* live = element.liveElement();
    if (!live)
        return std::nullopt;
    if (!live->bus.empty())
        return AtspiObject{live->bus, live->path};
    if (live->pid > 0)
        return LiveAtspiTree::shared().applicationOfProcess(live->pid);
    return std::nullopt;
}

AXTreeSource::Reading LiveAXTree::attributes(const AXElement& element, const std::vector<std::string>& names) {
    return std::move(attributesOfAll({element}, names).front());
}

std::vector<AXTreeSource::Reading> LiveAXTree::attributesOfAll(const std::vector<AXElement>& elements,
                                                               const std::vector<std::string>& names) {
    std::vector<Reading> readings(elements.size());
    std::vector<AtspiObject> objects;
    std::vector<std::size_t> indexes;
    for (std::size_t i = 0; i < elements.size(); ++i)
        if (auto found = object(elements[i])) {
            objects.push_back(std::move(*found));
            indexes.push_back(i);
        }
    if (objects.empty())
        return readings;
    auto& bus = LiveAtspiTree::shared();
    const unsigned asked = fields(names);
    auto results = bus.readAll(objects, asked);
    for (std::size_t k = 0; k < objects.size(); ++k) {
        const auto* live = elements[indexes[k]].liveElement();
        // An application found by its process and kept: one that no longer answers may have joined the
        // bus anew, so it is found again once.
        if (!results[k].reading && !results[k].busy && live->bus.empty()) {
            bus.forgetApplicationOfProcess(live->pid);
            if (const auto found = object(elements[indexes[k]]); found && !(*found == objects[k]))
                results[k] = bus.read(*found, asked);
        }
        if (results[k].reading)
            readings[indexes[k]] = {values(*results[k].reading, names), false};
        else
            readings[indexes[k]].busy = results[k].busy;
    }
    return readings;
}

AXTreeSource::WindowList LiveAXTree::windows(const AXElement& application) {
    // An application's children on the bus are its windows.
    const Reading read = attributes(application, {"AXWindows"});
    if (!read.values)
        return {{}, read.busy};
    const AXValue* listed = read.values->find("AXWindows");
    const auto* windows = listed ? std::get_if<std::vector<AXElement>>(listed) : nullptr;
    return {windows ? *windows : std::vector<AXElement>{}, false};
}

std::optional<bool> LiveAXTree::boolAttribute(const AXElement& element, const std::string& name) {
    if (!element.isLive() || !isSwitchAttribute(name))
        return std::nullopt;
    return platform::isAccessibilityEnabled();
}

void LiveAXTree::setBoolAttribute(const AXElement& element, const std::string& name, bool value) {
    if (!element.isLive() || !isSwitchAttribute(name))
        return;
    // Switching on what is already on would announce a change to every application of the desktop.
    if (platform::isAccessibilityEnabled() != value)
        platform::setAccessibilityEnabled(value);
}

std::string LiveAXTree::processKey(const AXElement& element) {
    const auto* live = element.liveElement();
    if (!live)
        return "0";
    if (!live->bus.empty())
        return live->bus;
    if (const auto found = object(element))
        return found->bus;
    return "pid " + std::to_string(live->pid);
}

std::string LiveAXTree::switchKey(const AXElement& element, const std::string& name) {
    if (isSwitchAttribute(name))
        return std::string("desktop ") + desktopSwitch;
    return AXTreeSource::switchKey(element, name);
}

void LiveAXTree::holdSwitch(const AXElement& element, const std::string& name, bool isHeld) {
    if (!element.isLive() || !isSwitchAttribute(name))
        return;
    // The switch belongs to the desktop's bus launcher: the entry names it, so that a later launch
    // finds whether the switch it set is still the one that runs.
    const auto launcher = platform::accessibilityBusOwnerProcess();
    if (!launcher || *launcher < 1)
        return;
    const auto identifier = platform::processIdentifier(*launcher);
    if (!identifier)
        return;
    const HeldSwitches::Entry entry{*identifier, *launcher, desktopSwitch, static_cast<std::int32_t>(::getpid()),
                                    platform::processIdentifier(::getpid())};
    HeldSwitches::update(HeldSwitches::fileURL(), [&](std::vector<HeldSwitches::Entry>& entries) {
        if (isHeld) {
            if (std::find(entries.begin(), entries.end(), entry) == entries.end())
                entries.push_back(entry);
        } else {
            std::erase(entries, entry);
        }
    });
}

std::optional<AXTreeSource::Instant> LiveAXTree::lastDesktopMove() { return platform::X11DesktopMoves::lastMove(); }

namespace {

class RunningProcesses final : public HeldSwitches::Processes {
public:
    std::optional<std::string> identifier(std::int32_t pid) override { return platform::processIdentifier(pid); }
    void switchOff(const HeldSwitches::Entry& entry) override {
        if (entry.attribute == LiveAXTree::desktopSwitch || LiveAXTree::isSwitchAttribute(entry.attribute))
            platform::setAccessibilityEnabled(false);
    }
};

} // namespace

int HeldSwitches::restore() {
    RunningProcesses processes;
    return restore(fileURL(), processes);
}

} // namespace corvanel
