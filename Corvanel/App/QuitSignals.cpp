/*
 * Carries a signal from the handler through a pipe to the event loop, where read() emits it as a
 * Qt signal, since a handler may not run Qt code itself.
 */
#include "Corvanel/App/QuitSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace corvanel {

namespace {

struct Arrival {
    int signalNumber;
    pid_t sender;
};

// A signal handler can reach nothing but globals; the pipe is the one shared with it.
int pipeFds[2] = {-1, -1};
constexpr std::array<int, 3> quitSignals{SIGTERM, SIGINT, SIGHUP};

void onSignal(int number, siginfo_t* info, void*) {
    // The write may change errno under the code that was interrupted.
    const int saved = errno;
    Arrival arrival{number, info != nullptr ? info->si_pid : 0};
    ssize_t ignored = ::write(pipeFds[1], &arrival, sizeof arrival);
    (void)ignored;
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    // Non-blocking at both ends: a full pipe cannot hang the handler, and an empty one ends the
    // loop in read().
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::read);
    struct sigaction action {};
    action.sa_sigaction = onSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int number : quitSignals)
        ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals() {
    // Handlers go first, so none can write to a closed descriptor.
    for (int number : quitSignals)
        ::signal(number, SIG_DFL);
    delete notifier_;
    for (int& fd : pipeFds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void QuitSignals::read() {
    Arrival arrival{};
    while (::read(pipeFds[0], &arrival, sizeof arrival) == static_cast<ssize_t>(sizeof arrival))
        emit received(arrival.signalNumber, arrival.sender);
}

} // namespace corvanel
