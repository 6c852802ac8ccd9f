#pragma once

#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace corvanel::test {

namespace numpy_fixtures {

inline std::string runScript(const std::string& script, const std::string& fixtureFolder,
                             const std::filesystem::path& output) {
    return std::string("'") + CORVANEL_PYTHON + "' -B '" + CORVANEL_FIXTURES + "/" + fixtureFolder + "/" + script +
           ".py' '" + output.string() + "'";
}

// What the scripts make depends on the scripts (which import their neighbours) and the interpreter: a key of
// every fixture script's bytes and the interpreter's path names the folder their outputs are kept in.
inline std::string scriptsKey() {
    std::set<std::filesystem::path> scripts;
    std::error_code failed;
    for (auto it = std::filesystem::recursive_directory_iterator(CORVANEL_FIXTURES, failed);
         !failed && it != std::filesystem::recursive_directory_iterator(); it.increment(failed))
        if (it->path().extension() == ".py")
            scripts.insert(it->path());
    std::string all = CORVANEL_PYTHON;
    for (const auto& script : scripts) {
        std::ifstream in(script, std::ios::binary);
        all += script.filename().string();
        all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    char key[17];
    std::snprintf(key, sizeof key, "%016zx", std::hash<std::string>{}(all));
    return key;
}

// The script's output kept beside the test program, made by the first program to ask under a lock on the
// folder, so that each script runs once for the build rather than once for every test program (some take
// seconds of a processor). Nothing when the folder cannot be used.
inline std::optional<std::filesystem::path> kept(const std::string& script, const std::string& fixtureFolder) {
    std::error_code failed;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed)
        return std::nullopt;
    static const std::string key = scriptsKey();
    const std::filesystem::path folder = exe.parent_path() / "numpy-fixtures" / key;
    std::filesystem::create_directories(folder, failed);
    if (failed)
        return std::nullopt;
    const int lock = ::open((folder / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0)
        return std::nullopt;
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    const std::filesystem::path output = folder / (fixtureFolder + "-" + script);
    std::optional<std::filesystem::path> answer;
    if (std::filesystem::exists(output)) {
        answer = output;
    } else {
        // Made aside and renamed once whole: a program that failed or was stopped halfway leaves nothing
        // that another would take for the output.
        const std::filesystem::path making = folder / (fixtureFolder + "-" + script + ".making");
        std::filesystem::remove_all(making, failed);
        if (std::system(runScript(script, fixtureFolder, making).c_str()) == 0) {
            std::filesystem::rename(making, output, failed);
            if (!failed)
                answer = output;
        }
        std::filesystem::remove_all(making, failed);
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return answer;
}

} // namespace numpy_fixtures

// Fixtures that numpy writes when the tests run: each script's output is copied once per test program into a
// folder that lives until the program ends (what a case does to it stays the program's own); the result is
// that copy's path. `fixtureFolder` is the scripts' folder below the fixtures.
inline std::filesystem::path numpyOutput(const std::string& script, const std::string& fixtureFolder = "Inference") {
    static TemporaryFolder folder;
    const auto output = folder.path() / (fixtureFolder + "-" + script);
    if (!std::filesystem::exists(output)) {
        std::error_code failed;
        if (const auto kept = numpy_fixtures::kept(script, fixtureFolder)) {
            std::filesystem::copy(*kept, output, std::filesystem::copy_options::recursive, failed);
            if (failed)
                std::filesystem::remove_all(output, failed);
        }
        if (!std::filesystem::exists(output)) {
            const std::string command = numpy_fixtures::runScript(script, fixtureFolder, output);
            if (std::system(command.c_str()) != 0)
                throw std::runtime_error("numpy fixture script failed: " + command);
        }
    }
    return output;
}

} // namespace corvanel::test
