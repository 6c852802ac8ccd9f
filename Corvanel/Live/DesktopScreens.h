#pragma once

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include "Corvanel/Live/FloatingScreens.h"
#include <cstdint>
#endif

class QScreen;

namespace corvanel {

// The desktop's screens as the floating panels see them: Qt's screens in bottom-left points, each
// numbered by a stable hash of its name and serial number so that a remembered place finds the same
// monitor again after a restart. A Wayland compositor places windows itself. Main thread.
class DesktopScreens : public QObject, public FloatingScreens {
    Q_OBJECT

public:
    explicit DesktopScreens(QObject* parent = nullptr);

    std::vector<Screen> screens() const override;
    ScreenPoint pointer() const override;
    bool placesWindows() const override;

    // FNV-1a of "<name>\n<serial>".
    static std::uint32_t displayNumber(const QString& name, const QString& serial);

private:
    void watch(QScreen* screen);
    void changed();
};

} // namespace corvanel
