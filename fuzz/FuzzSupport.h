#pragma once

// What every fuzz target shares: the input as bytes or text, a failed property that stops the run, and
// the seeds a target writes with the project's own writers.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline std::span<const std::uint8_t> bytes(const std::uint8_t* data, std::size_t size) { return {data, size}; }

// A property that must hold for every input: libFuzzer keeps the input that broke it.
inline void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz: property broken: %s\n", what);
        std::abort();
    }
}

inline void writeSeed(const std::filesystem::path& folder, const std::string& name, std::string_view contents) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary).write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

inline void writeSeed(const std::filesystem::path& folder, const std::string& name,
                      const std::vector<std::uint8_t>& contents) {
    writeSeed(folder, name, text(contents.data(), contents.size()));
}

// A folder of the process's own below the temporary folder, removed at exit.
inline const std::filesystem::path& scratchFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvanel-fuzz.XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        std::atexit([] { std::error_code ignored; std::filesystem::remove_all(scratchFolder(), ignored); });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

} // namespace corvanel::fuzz

// A target that makes seeds of its own defines `writeSeeds(folder)` and this hook: run with
// CORVANEL_FUZZ_SEEDS=<folder>, it writes them there and ends before fuzzing (scripts/fuzz does this).
#define CORVANEL_FUZZ_SEEDS(writeSeeds)                                                                    \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {                                                 \
        if (const char* folder = std::getenv("CORVANEL_FUZZ_SEEDS")) {                                    \
            writeSeeds(std::filesystem::path(folder));                                                   \
            std::exit(0);                                                                                \
        }                                                                                                \
        return 0;                                                                                        \
    }
