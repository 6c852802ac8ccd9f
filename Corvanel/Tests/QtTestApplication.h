#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <chrono>
#include <memory>

namespace corvanel::test {

// The event loop of a test: a QCoreApplication made for the test and gone after it, so each test starts
// with no timers, posted events or connections left by another.
class QtTestApplication {
public:
    QtTestApplication() {
        if (QCoreApplication::instance() == nullptr)
            application_ = std::make_unique<QCoreApplication>(argc_, argv_);
    }

    // Turns the event loop until `done` holds or `limit` has passed; tells which. The default limit leaves room
    // for a loaded machine: it only decides how long a wait that fails takes to say so.
    template <class Done> static bool runUntil(Done&& done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        QDeadlineTimer deadline(limit);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        }
        return true;
    }

private:
    int argc_ = 1;
    char name_[16] = "corvanel-tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> application_;
};

} // namespace corvanel::test
