#include "Platform/Text/TextPattern.h"

#include <algorithm>
#include <stdexcept>
#include <unicode/regex.h>
#include <unicode/utext.h>

namespace corvanel::platform {

namespace {

// Hands the byte range of each match of the pattern in the text to `each`, until it returns false.
template <typename Each>
void forEachMatch(const icu::RegexPattern& pattern, std::string_view text, Each&& each) {
    UErrorCode status = U_ZERO_ERROR;
    // Matching over a UTF-8 UText keeps the match offsets in bytes of the input.
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
    if (U_FAILURE(status) || !matcher) {
        utext_close(utext);
        throw std::runtime_error(std::string("text: no matcher: ") + u_errorName(status));
    }
    matcher->reset(utext);
    while (matcher->find(status) && U_SUCCESS(status)) {
        auto start = static_cast<std::size_t>(matcher->start64(status));
        auto end = static_cast<std::size_t>(matcher->end64(status));
        if (U_FAILURE(status) || !each(start, end))
            break;
    }
    utext_close(utext);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("text: matching failed: ") + u_errorName(status));
}

} // namespace

struct TextPattern::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

TextPattern::TextPattern(std::string_view pattern) : compiled_(std::make_unique<Compiled>()) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    compiled_->pattern.reset(icu::RegexPattern::compile(source, 0, parseError, status));
    if (U_FAILURE(status) || !compiled_->pattern)
        throw std::invalid_argument(std::string("text: the pattern does not compile: ") + u_errorName(status) +
                                    " at offset " + std::to_string(parseError.offset));
}

TextPattern::~TextPattern() = default;
TextPattern::TextPattern(TextPattern&&) noexcept = default;
TextPattern& TextPattern::operator=(TextPattern&&) noexcept = default;

std::vector<std::string_view> TextPattern::split(std::string_view text) const {
    std::vector<std::string_view> pieces;
    if (text.empty())
        return pieces;
    std::size_t done = 0;
    forEachMatch(*compiled_->pattern, text, [&](std::size_t start, std::size_t end) {
        if (start > done)
            pieces.push_back(text.substr(done, start - done));
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        done = std::max(done, end);
        return true;
    });
    if (done < text.size())
        pieces.push_back(text.substr(done));
    return pieces;
}

std::vector<std::string_view> TextPattern::matches(std::string_view text) const {
    std::vector<std::string_view> found;
    if (text.empty())
        return found;
    forEachMatch(*compiled_->pattern, text, [&](std::size_t start, std::size_t end) {
        if (end > start)
            found.push_back(text.substr(start, end - start));
        return true;
    });
    return found;
}

bool TextPattern::findsMatch(std::string_view text) const {
    bool found = false;
    forEachMatch(*compiled_->pattern, text, [&](std::size_t, std::size_t) {
        found = true;
        return false;
    });
    return found;
}

} // namespace corvanel::platform
