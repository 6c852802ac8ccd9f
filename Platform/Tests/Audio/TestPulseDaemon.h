#pragma once

#include "Platform/Tests/ChildProgram.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace corvanel::test {

// How long a test waits for a sound server, a capture or a player to catch up. A loaded machine can keep
// them many seconds behind; every wait ends as soon as what it waits for holds, so the limit only decides
// how long a failing wait takes to say so.
inline constexpr std::chrono::seconds patience{60};

// A PulseAudio daemon of the test's own: its own runtime folder and home, no system service, a null
// output "speakers" (48 kHz stereo, the default output), a null output "micfeed" whose monitor is
// remapped into the source "virtualmic" (48 kHz mono, the default input). Tones played into "speakers"
// reach the system capture, tones played into "micfeed" the microphone. Stopped by its own pid; no other
// sound server is ever touched.
class TestPulseDaemon {
public:
    TestPulseDaemon() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvanel-pulse-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make the daemon's folder");
        folder_ = pattern;
        std::filesystem::create_directories(folder_ / "runtime");
        std::filesystem::permissions(folder_ / "runtime", std::filesystem::perms::owner_all);
        std::ofstream config(folder_ / "test.pa");
        config << "load-module module-null-sink sink_name=speakers rate=48000 channels=2\n"
               << "load-module module-null-sink sink_name=micfeed rate=48000 channels=1\n"
               << "load-module module-remap-source source_name=virtualmic master=micfeed.monitor channels=1\n"
               << "set-default-sink speakers\n"
               << "set-default-source virtualmic\n"
               << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket().string() << "\n";
        config.close();
        start();
    }

    ~TestPulseDaemon() {
        stopPlayers();
        stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    TestPulseDaemon(const TestPulseDaemon&) = delete;
    TestPulseDaemon& operator=(const TestPulseDaemon&) = delete;

    std::filesystem::path socket() const { return folder_ / "native"; }
    std::string address() const { return "unix:" + socket().string(); }
    const std::filesystem::path& folder() const { return folder_; }

    // Starts the daemon and waits until its socket answers.
    void start() {
        std::error_code ignored;
        std::filesystem::remove(socket(), ignored);
        std::vector<std::string> environment = {
            "HOME=" + folder_.string(), "XDG_RUNTIME_DIR=" + (folder_ / "runtime").string(),
            "PULSE_RUNTIME_PATH=" + (folder_ / "runtime").string(), "PULSE_STATE_PATH=" + (folder_ / "state").string(),
            "XDG_CONFIG_HOME=" + (folder_ / "config").string(), "PATH=/usr/bin:/bin"};
        std::vector<std::string> arguments = {"/usr/bin/pulseaudio", "-n", "-F", (folder_ / "test.pa").string(),
                                              "--exit-idle-time=-1", "--daemonize=no", "--use-pid-file=no",
                                              "--disable-shm=yes", "--log-target=file:" + (folder_ / "daemon.log").string(),
                                              "--log-level=notice"};
        // Ends with the test: a daemon left by a killed test would hold its folder and port.
        const ChildCommand command(std::move(arguments), std::move(environment));
        if ((pid_ = startChild(command, {}, true)) < 0)
            throw std::runtime_error("cannot start pulseaudio");
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!std::filesystem::exists(socket())) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("pulseaudio ended at start");
            }
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("pulseaudio did not open its socket");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Stops the daemon: SIGTERM, or SIGKILL to make it vanish as a crash would.
    void stop(int signal = SIGTERM) {
        if (pid_ <= 0)
            return;
        ::kill(pid_, signal);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }

    // Plays `seconds` of a sine tone into the named output with pacat, in the background; the player is
    // ended and reaped by `stopPlayers` or the destructor.
    void play(const std::string& sink, double frequency, double amplitude, unsigned channels, double seconds) {
        const std::filesystem::path file = folder_ / ("tone-" + sink + "-" + std::to_string(players_.size()) + ".raw");
        {
            std::ofstream out(file, std::ios::binary);
            const int frames = static_cast<int>(48000 * seconds);
            for (int i = 0; i < frames; ++i) {
                float sample = static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * i / 48000.0));
                for (unsigned c = 0; c < channels; ++c)
                    out.write(reinterpret_cast<const char*>(&sample), sizeof sample);
            }
        }
        spawnPlayer({"/usr/bin/pacat", "--playback", "--server=" + address(), "--device=" + sink,
                     "--format=float32le", "--rate=48000", "--channels=" + std::to_string(channels), "--raw",
                     "--latency-msec=100", file.string()});
    }

    // Plays a sound file (WAV, say) into the named output, in the background like `play`.
    void playFile(const std::string& sink, const std::filesystem::path& file) {
        spawnPlayer({"/usr/bin/pacat", "--playback", "--server=" + address(), "--device=" + sink,
                     "--latency-msec=100", "--file-format", file.string()});
    }


    // A player ends with the test: one named after a meeting application and left running would be found by
    // every later case that looks for one on the machine.
    void spawnPlayer(std::vector<std::string> arguments) {
        const ChildCommand command(std::move(arguments),
                                   {"HOME=" + folder_.string(), "XDG_RUNTIME_DIR=" + (folder_ / "runtime").string()});
        const pid_t player = startChild(command, {}, true);
        if (player < 0)
            throw std::runtime_error("cannot start pacat");
        players_.push_back(player);
    }

    // Whether every player started has played its sound to the end (and exited).
    bool playersDone() {
        std::erase_if(players_, [](pid_t player) {
            int status = 0;
            return ::waitpid(player, &status, WNOHANG) == player;
        });
        return players_.empty();
    }

    void stopPlayers() {
        for (pid_t player : players_) {
            ::kill(player, SIGTERM);
            int status = 0;
            ::waitpid(player, &status, 0);
        }
        players_.clear();
    }

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    std::vector<pid_t> players_;
};

// Polls the condition every 10 ms until it holds or the time is up.
template <typename Condition> bool waitUntil(std::chrono::milliseconds limit, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A private folder for a socket path that nothing listens on.
struct TemporaryFolderForSocket {
    std::filesystem::path path;
    TemporaryFolderForSocket() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvanel-nosound-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a folder");
        path = pattern;
    }
    ~TemporaryFolderForSocket() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

} // namespace corvanel::test
