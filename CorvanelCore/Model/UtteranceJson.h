#pragma once

#include "CorvanelCore/Model/Utterance.h"

#include <cstddef>
#include <string>
#include <vector>

namespace corvanel {

// A transcript's lines written straight into JSON text, byte for byte what JsonWriter writes of an array of
// their json() values. A transcript.json or transcript record holds thousands of lines, and building each
// line's value first, then freeing it, took longer than writing it.
class UtteranceJson {
public:
    // The array in the pretty form, standing `depth` levels down (see JsonText::appendPretty).
    static void appendPretty(std::string& out, const std::vector<Utterance>& lines, int depth);
    // The array in the sorted compact form.
    static void appendSortedCompact(std::string& out, const std::vector<Utterance>& lines);
    // Room enough for either form unless the texts need many escapes.
    static std::size_t prettySize(const std::vector<Utterance>& lines, int depth);
    static std::size_t compactSize(const std::vector<Utterance>& lines);
};

} // namespace corvanel
