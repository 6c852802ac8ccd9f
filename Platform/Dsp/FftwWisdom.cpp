/*
 * Imports a record of measured FFTW plans, and makes such a record with an external tool. A Maker
 * starts the tool in its constructor, and its thread then polls for the exit, moves the partial
 * file into place or removes it, and reports the outcome. Making a record does not import it: that
 * takes a call to importFile, which also sets the process-wide flag behind imported().
 */
#include "Platform/Dsp/FftwWisdom.h"

#include "Platform/Dsp/FourierTransforms.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace corvanel::platform {

namespace {

std::atomic<bool> wisdomImported = false;

} // namespace

FftwWisdom::Import FftwWisdom::importFile(const std::filesystem::path& path) {
    std::error_code error;
    // A false without an error means that the file is not there; with one, the path could not be
    // examined, for instance in a directory that denies access.
    if (!std::filesystem::exists(path, error))
        return error ? Import::unreadable : Import::missing;
    if (!FourierTransforms::shared().importWisdom(path))
        return Import::unreadable;
    wisdomImported = true;
    return Import::imported;
}

bool FftwWisdom::imported() {
    return wisdomImported;
}

std::vector<std::string> FftwWisdom::toolArguments(const std::vector<std::size_t>& sizes,
                                                   const std::filesystem::path& output) {
    // -n: only what is measured here goes into the record, not the system's own.
    std::vector<std::string> arguments = {"fftwf-wisdom", "-n", "-o", output.string()};
    for (std::size_t size : sizes) {
        // A size of 512 adds rof512 for the forward and rob512 for the inverse transform.
        arguments.push_back("rof" + std::to_string(size));
        arguments.push_back("rob" + std::to_string(size));
    }
    return arguments;
}

FftwWisdom::Maker::Maker(const std::vector<std::size_t>& sizes, const std::filesystem::path& path,
                         std::function<void(bool)> finished)
    : path_(path), partial_(path.string() + ".measuring-" + std::to_string(::getpid())) {
    // An earlier process with the same id may have left a file of this name.
    std::filesystem::remove(partial_);
    std::vector<std::string> arguments = toolArguments(sizes, partial_);
    std::vector<char*> argv;
    // These pointers lead into the strings of arguments, which must stay unchanged until the tool
    // is started.
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Idle priority: the tool only runs on processor time nothing else wants.
    sched_param parameter{};
    // SCHED_IDLE accepts only priority 0, which the zeroed parameter gives. Policy and parameter
    // take effect only through the flag set below.
    posix_spawnattr_setschedpolicy(&attributes, SCHED_IDLE);
    posix_spawnattr_setschedparam(&attributes, &parameter);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSCHEDULER);
    pid_t child = -1;
    const int result = posix_spawn(&child, tool, nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself instead of setting errno.
    if (result != 0)
        throw std::system_error(result, std::generic_category(), std::string("could not start ") + tool);
    processId_ = child;

    waiter_ = std::jthread([this, child, finished = std::move(finished)](std::stop_token stop) {
        // The mutex guards no data; the condition variable needs one for a wait that a stop
        // request can interrupt.
        std::mutex mutex;
        std::condition_variable_any wake;
        int status = 0;
        bool exited = false;
        while (!stop.stop_requested()) {
            const pid_t done = ::waitpid(child, &status, WNOHANG);
            // Any waitpid failure but an interruption ends the polling with exited false, which
            // counts as a failed run.
            if (done == child || (done < 0 && errno != EINTR)) {
                exited = done == child;
                break;
            }
            std::unique_lock lock(mutex);
            // The predicate never holds, so this sleeps 200 ms between polls unless a stop request
            // ends it at once.
            wake.wait_for(lock, stop, std::chrono::milliseconds(200), [] { return false; });
        }
        // If the tool had already been reaped when the stop came, its result is still used and
        // reported.
        if (!exited && stop.stop_requested()) {
            ::kill(child, SIGTERM);
            // Reaping the tool leaves no zombie and makes sure that it has stopped writing before
            // its file is removed.
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            std::error_code ignored;
            std::filesystem::remove(partial_, ignored);
            return;
        }
        // A tool ended by a signal has no exit status and counts as failed.
        bool made = exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::error_code error;
        if (made) {
            ::chmod(partial_.c_str(), 0600);
            // The partial file lies in the same directory, so the rename replaces an older record
            // in one step.
            std::filesystem::rename(partial_, path_, error);
            made = !error;
        }
        if (!made)
            std::filesystem::remove(partial_, error);
        if (finished)
            finished(made);
    });
}

// Waits for the thread, and so for a running finished callback. That callback must not destroy the
// maker, since it runs on the very thread joined here.
FftwWisdom::Maker::~Maker() {
    waiter_.request_stop();
    if (waiter_.joinable())
        waiter_.join();
}

} // namespace corvanel::platform
