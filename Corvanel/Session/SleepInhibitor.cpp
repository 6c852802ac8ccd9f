/*
 * Asks logind on the system bus to block sleep and, if that call fails, asks the screen saver on
 * the session bus instead. begin() numbers each request with generation_, and the reply handlers,
 * which run later, compare that number before they store a descriptor or a cookie. end() moves the
 * number on and releases what is already held, while a reply still under way is undone by its own
 * handler.
 */
#include "Corvanel/Session/SleepInhibitor.h"

#include "CorvanelCore/Logging/FileLog.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

namespace corvanel {

namespace {

constexpr const char* applicationName = "Corvanel";

} // namespace

SleepInhibitor::SleepInhibitor(QDBusConnection systemBus, QDBusConnection sessionBus, QObject* parent)
    : QObject(parent), systemBus_(std::move(systemBus)), sessionBus_(std::move(sessionBus)) {}

SleepInhibitor::SleepInhibitor(QObject* parent)
    : SleepInhibitor(QDBusConnection::systemBus(), QDBusConnection::sessionBus(), parent) {}

SleepInhibitor::~SleepInhibitor() { release(); }

// Calls are not counted: a second begin() before end() does nothing, its reason included, and a
// single end() lets go. With begin, end, begin the numbers run 1, 2, 3, so a reply to the first
// request carries 1 and is told apart from the current 3.
void SleepInhibitor::begin(const std::string& reason) {
    if (wanted_)
        return;
    wanted_ = true;
    std::uint64_t generation = ++generation_;
    QString why = QString::fromStdString(reason);
    auto call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                               "org.freedesktop.login1.Manager", "Inhibit");
    call << QStringLiteral("sleep:idle") << QString(applicationName) << why << QStringLiteral("block");
    // As a child of this object the watcher goes when the object does, so its handler cannot run
    // on a destroyed inhibitor.
    auto* watcher = new QDBusPendingCallWatcher(systemBus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation, why] {
        watcher->deleteLater();
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        if (reply.isError()) {
            // After an end() there is nothing left to replace, so a late failure does not start
            // the fallback.
            if (generation == generation_)
                inhibitScreenSaver(why, generation);
            return;
        }
        // The reply's copy of the descriptor closes with the reply; the inhibition lasts as long as ours.
        int descriptor = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        // A late duplicate is closed here because nothing else knows of it. descriptor_ stays
        // untouched, as it may belong to a newer begin().
        if (generation != generation_ || descriptor < 0) {
            if (descriptor >= 0)
                ::close(descriptor);
            return;
        }
        descriptor_ = descriptor;
    });
}

void SleepInhibitor::inhibitScreenSaver(const QString& reason, std::uint64_t generation) {
    auto call = QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                               "org.freedesktop.ScreenSaver", "Inhibit");
    call << QString(applicationName) << reason;
    auto* watcher = new QDBusPendingCallWatcher(sessionBus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        QDBusPendingReply<std::uint32_t> reply = *watcher;
        if (reply.isError()) {
            FileLog::write("power: could not keep the computer awake — " + reply.error().message().toStdString());
            return;
        }
        // The screen saver ties the inhibition to the cookie, so a late one has to be handed back
        // rather than just dropped.
        if (generation != generation_) {
            auto unInhibit = QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                                            "org.freedesktop.ScreenSaver", "UnInhibit");
            unInhibit << reply.value();
            sessionBus_.asyncCall(unInhibit);
            return;
        }
        cookie_ = reply.value();
    });
}

void SleepInhibitor::end() {
    if (!wanted_)
        return;
    wanted_ = false;
    ++generation_;
    release();
}

// Serves both end() and the destructor. Each holder is reset once given up, so calling this again,
// or with nothing held, does nothing. The test is >= 0 because 0 is a valid descriptor and -1
// stands for none.
void SleepInhibitor::release() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    if (cookie_) {
        auto call = QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                                   "org.freedesktop.ScreenSaver", "UnInhibit");
        call << *cookie_;
        sessionBus_.asyncCall(call);
        cookie_.reset();
    }
}

} // namespace corvanel
