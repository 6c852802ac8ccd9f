#pragma once

#include "CorvanelSync/Records/HybridTimestamp.h"
#include "CorvanelSync/Records/RecordName.h"

#include <ostream>

// Readable failure messages for the sync values.
namespace corvanel {

inline void PrintTo(const RecordName& name, std::ostream* out) { *out << name.text(); }

inline void PrintTo(const HybridTimestamp& stamp, std::ostream* out) {
    *out << "{" << stamp.milliseconds << ", " << stamp.counter << ", " << stamp.device.uuidString() << "}";
}

} // namespace corvanel
