#pragma once

#include "CorvanelCore/Foundation/Error.h"

#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace corvanel {

// Reads a recorded track back into memory: every sample of its segment files, in the order given, as
// mono float at the requested rate (16 kHz, the rate of the final passes, unless asked otherwise).
namespace AudioSampleLoader {

class LoadError : public Error {
public:
    enum class Code { unreadableSegment, invalidFormat };

    // The message is the track reader's own: the loader adds no sentence of its own.
    LoadError(Code code, std::string message, std::string name = {}, std::string reason = {})
        : Error(std::move(message)), code_(code), name_(std::move(name)), reason_(std::move(reason)) {}

    Code code() const noexcept { return code_; }
    // The segment's file name and the reason it could not be read, for unreadableSegment.
    const std::string& name() const noexcept { return name_; }
    const std::string& reason() const noexcept { return reason_; }

private:
    Code code_;
    std::string name_;
    std::string reason_;
};

constexpr double defaultSampleRate = 16000;

// A missing or damaged segment ends the whole load with unreadableSegment naming that file; other errors
// of the reader (cancellation among them) pass on unchanged.
std::vector<float> samples(const std::vector<std::filesystem::path>& urls, double sampleRate = defaultSampleRate,
                           std::stop_token stopToken = {});

} // namespace AudioSampleLoader
} // namespace corvanel
