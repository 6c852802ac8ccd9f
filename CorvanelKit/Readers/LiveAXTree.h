#pragma once

#include "CorvanelKit/Readers/AXTreeSource.h"
#include "Platform/Accessibility/LiveAtspiTree.h"

#include <memory>
#include <string>
#include <vector>

namespace corvanel {

// The accessibility tree of the running applications of this desktop, over the accessibility bus. The
// readers' attribute names are mapped onto the bus's roles and properties by one table (`values`). The
// switches that other platforms set per application ("AXManualAccessibility", "AXEnhancedUserInterface")
// are one switch here, the desktop-wide org.a11y.Status.IsEnabled, so both are counted under one key.
// Any thread.
class LiveAXTree final : public AXTreeSource {
public:
    // The switch that both attributes stand for, as held-switches.json names it.
    static constexpr const char* desktopSwitch = "org.a11y.Status.IsEnabled";

    static std::shared_ptr<LiveAXTree> shared();

    Reading attributes(const AXElement& element, const std::vector<std::string>& names) override;
    std::vector<Reading> attributesOfAll(const std::vector<AXElement>& elements,
                                         const std::vector<std::string>& names) override;
    WindowList windows(const AXElement& application) override;
    std::optional<bool> boolAttribute(const AXElement& element, const std::string& name) override;
    void setBoolAttribute(const AXElement& element, const std::string& name, bool value) override;
    std::string processKey(const AXElement& element) override;
    void holdSwitch(const AXElement& element, const std::string& name, bool isHeld) override;
    std::optional<Instant> lastDesktopMove() override;
    AXElement applicationElement(std::int32_t pid) override { return AXElement::liveApplication(pid); }
    std::string switchKey(const AXElement& element, const std::string& name) override;

    // Whether the attribute is one of the two that the desktop-wide switch stands for.
    static bool isSwitchAttribute(const std::string& name);
    // What the bus must be asked for these names.
    static unsigned fields(const std::vector<std::string>& names);
    // The readers' attributes from one read of the bus, for the names asked.
    static AXValues values(const platform::AtspiReading& reading, const std::vector<std::string>& names);
    // The bus object of an element; none for a recorded element or an application not on the bus.
    static std::optional<platform::AtspiObject> object(const AXElement& element);
};

} // namespace corvanel
