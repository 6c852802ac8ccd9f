#pragma once

#include <cstddef>
#include <span>

// What the final passes share about the speech models' input. (The folder the models are downloaded to is
// SpeechModelFiles::defaultModelsFolder.)
namespace corvanel::SpeechModels {

// Fewer samples than this (at 16 kHz, just over 0.1 s) are never worth a model's time.
inline constexpr std::size_t fewestAudibleSamples = 1601;

// Whether 16 kHz samples hold sound worth transcribing or diarizing: five 20 ms frames in a row, counted
// from the first sample (the last frame may be shorter), each with a root mean square above 0.0005. Pure.
bool hasTranscribableAudio(std::span<const float> samples);

} // namespace corvanel::SpeechModels
