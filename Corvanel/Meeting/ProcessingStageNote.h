#pragma once

// Qt 6.4's moc cannot parse the C++20 standard headers these pull in.
#ifndef Q_MOC_RUN
#include "Corvanel/Session/SessionState.h"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#endif

namespace corvanel {

// The speech model's download, in bytes, as the download note gives it.
inline constexpr std::int64_t speechModelDownloadBytes = 2'292'000'000;

// The sentence the processing views show under a stage's title, when the stage has one; beside
// `SessionState::ProcessingStatus::Stage::title`. The download size is written for `localeID` (an ICU or
// POSIX name; empty: the process's locale).
std::optional<std::string> processingStageNote(const SessionState::ProcessingStatus::Stage& stage,
                                               std::string_view localeID = {});

} // namespace corvanel
