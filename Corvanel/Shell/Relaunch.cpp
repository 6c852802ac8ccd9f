#include "Corvanel/Shell/Relaunch.h"

#include "CorvanelCore/Logging/FileLog.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <thread>
#include <unistd.h>

namespace corvanel {

namespace {
constexpr const char* relaunchedFromWord = "--relaunched-from";
constexpr const char* reopenSettingsWord = "--reopen-settings";
} // namespace

Relaunch::Relaunch(std::vector<std::string> words) : words_(std::move(words)) {
    reopensSettings_ = std::find(words_.begin(), words_.end(), reopenSettingsWord) != words_.end();
}

std::optional<pid_t> Relaunch::relaunchedFrom() const {
    auto at = std::find(words_.begin(), words_.end(), relaunchedFromWord);
    if (at == words_.end() || std::next(at) == words_.end())
        return std::nullopt;
    std::string_view text = *std::next(at);
    std::string_view digits = text.substr(text.starts_with('+') || text.starts_with('-') ? 1 : 0);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // from_chars takes a leading minus but no plus.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    std::int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return static_cast<pid_t>(value);
}

void Relaunch::waitForOldInstance(std::chrono::milliseconds limit) const {
    auto pid = relaunchedFrom();
    if (!pid)
        return;
    // kill() with 0 or a negative id would ask about process groups, never about the old instance.
    if (*pid <= 0)
        return;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::kill(*pid, 0) != 0 && errno != EPERM)
            return;
        std::this_thread::sleep_for(pollInterval);
    }
}

bool Relaunch::takeReopensSettings() { return std::exchange(reopensSettings_, false); }

bool Relaunch::relaunchForLanguage(const std::string& executable, const std::function<void()>& terminate) {
    FileLog::write("app: relaunching for the interface's language");
    QProcess process;
    process.setProgram(QString::fromStdString(executable));
    process.setArguments({QString::fromLatin1(relaunchedFromWord), QString::number(::getpid()),
                          QString::fromLatin1(reopenSettingsWord)});
    if (!process.startDetached()) {
        FileLog::write("app: relaunch failed — " + process.errorString().toStdString());
        return false;
    }
    if (terminate)
        terminate();
    return true;
}

bool Relaunch::relaunchForLanguage() {
    return relaunchForLanguage(QCoreApplication::applicationFilePath().toStdString(), [] { QCoreApplication::quit(); });
}

} // namespace corvanel
