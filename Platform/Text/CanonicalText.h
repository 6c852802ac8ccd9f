#pragma once

#include <string>
#include <string_view>

namespace corvanel::platform {

// Unicode canonical equivalence of UTF-8 texts: "é" typed as one code point and as "e" with a combining
// accent are the same text. Users and recognisers produce both forms, so any comparison of texts that
// people wrote or that a model heard goes through here rather than comparing bytes.
class CanonicalText {
public:
    // The composed normal form (NFC). Ill-formed UTF-8 sequences become U+FFFD.
    static std::string composed(std::string_view text);
    // Whether the two texts are canonically equivalent. Equal bytes and plain ASCII are decided without
    // normalising.
    static bool equal(std::string_view a, std::string_view b);
};

} // namespace corvanel::platform
