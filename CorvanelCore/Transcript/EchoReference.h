#pragma once

#include "CorvanelCore/Model/Utterance.h"

#include <string>
#include <vector>

namespace corvanel {

// The system lines of a call prepared for asking whether a microphone line is the far side heard again
// through the microphone. Every fingerprint of a reference line is computed once, when the reference is
// built, so that testing thousands of microphone lines costs one look at the few system lines near each.
struct EchoReference {
    struct Entry {
        double start = 0;
        double end = 0; // never before start
        // Sets are sorted vectors without repeats: far cheaper to build for a few dozen short texts.
        std::vector<std::string> characters; // the comparable characters of the text
        std::vector<std::string> bigrams;
        std::vector<std::string> words;  // comparable words
        std::vector<std::string> tokens; // match tokens
        std::vector<std::string> tokenPairs;
    };

    std::vector<Entry> entries; // one per final line, by start
    double longestDuration = 0;

    // Only final lines become references: a volatile caption may still change.
    static EchoReference build(const std::vector<Utterance>& lines);

    // Whether the line repeats reference speech spoken at about the same time.
    bool isEcho(const Utterance& line) const;

    // The entries that reach into the window from 1.5 s before the line to 1.5 s after it, by start.
    std::vector<const Entry*> candidates(const Utterance& line) const;
};

} // namespace corvanel
