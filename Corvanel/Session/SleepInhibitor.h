#pragma once

#include <QDBusConnection>
#include <QObject>

// Qt 6.4's moc cannot parse the C++20 standard headers these pull in.
#ifndef Q_MOC_RUN
#include "Corvanel/Session/Services.h"
#include <cstdint>
#include <optional>
#include <string>
#endif

namespace corvanel {

// Keeps the computer from sleeping while an activity is held: logind's "sleep:idle" inhibitor in block
// mode (a file descriptor that holds the inhibition until it is closed), and where logind cannot be
// reached the desktop's screen-saver inhibition (a cookie given back at the end).
//
// Main thread. `begin` and `end` return at once; the calls to the bus are answered later, and an answer
// that arrives after `end` is given back at once. A failure to inhibit is written to the file log and
// leaves the computer to sleep as it would.
class SleepInhibitor final : public QObject, public PowerActivityService {
    Q_OBJECT

public:
    SleepInhibitor(QDBusConnection systemBus, QDBusConnection sessionBus, QObject* parent = nullptr);
    // On the machine's system and session buses.
    explicit SleepInhibitor(QObject* parent = nullptr);
    ~SleepInhibitor() override;

    void begin(const std::string& reason) override;
    void end() override;

    // An inhibition is in force now (the bus has answered and `end` was not called since).
    bool isHeld() const noexcept { return descriptor_ >= 0 || cookie_.has_value(); }

private:
    void inhibitScreenSaver(const QString& reason, std::uint64_t generation);
    void release();

    QDBusConnection systemBus_;
    QDBusConnection sessionBus_;
    // Moves on at every begin and end, so an answer to an earlier begin is recognised as late.
    std::uint64_t generation_ = 0;
    bool wanted_ = false;
    int descriptor_ = -1;
    std::optional<std::uint32_t> cookie_;
};

} // namespace corvanel
