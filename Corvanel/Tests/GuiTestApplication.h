#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

#include <memory>

namespace corvanel::test {

// The GUI application of one test that shows windows or views: `start` makes it on Qt's offscreen platform
// (or the one named) and, unless told not to, with Qt Quick's software renderer; `stop`, or the end of the
// object, ends it and takes those variables back, so that the next test starts with none of them. A fixture
// ends its own windows and engine first.
template <class Application = QGuiApplication>
class GuiTestApplication {
public:
    struct Options {
        const char* platform = "offscreen";
        bool softwareQuick = true;
    };

    GuiTestApplication() = default;
    GuiTestApplication(const GuiTestApplication&) = delete;
    GuiTestApplication& operator=(const GuiTestApplication&) = delete;
    ~GuiTestApplication() { stop(); }

    void start(Options options = {}) {
        qputenv("QT_QPA_PLATFORM", options.platform);
        if (options.softwareQuick)
            qputenv("QT_QUICK_BACKEND", "software");
        application_ = std::make_unique<Application>(argc_, argv_);
    }

    // Runs what the scene left behind (deferred deletions, the events its animations posted) while the
    // application still exists; `stop` does it too.
    void settle() {
        if (!application_)
            return;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    void stop() {
        if (!application_)
            return;
        settle();
        application_.reset();
        qunsetenv("QT_QPA_PLATFORM");
        qunsetenv("QT_QUICK_BACKEND");
    }

    Application* application() const noexcept { return application_.get(); }

private:
    int argc_ = 1;
    char name_[16] = "corvanel-tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<Application> application_;
};

} // namespace corvanel::test
