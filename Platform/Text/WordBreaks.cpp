#include "Platform/Text/WordBreaks.h"

#include <climits>
#include <memory>
#include <stdexcept>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

namespace corvanel::platform {
namespace {

void checkStatus(UErrorCode status, const char* what) {
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("text: ") + what + " failed: " + u_errorName(status));
}

// Building a word break iterator loads its dictionaries, so each thread keeps the last one it used.
icu::BreakIterator& wordBreaks(const std::string& localeIdentifier) {
    thread_local std::string builtFor;
    thread_local std::unique_ptr<icu::BreakIterator> iterator;
    if (!iterator || builtFor != localeIdentifier) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale locale = localeIdentifier.empty() ? icu::Locale::getRoot() : icu::Locale(localeIdentifier.c_str());
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createWordInstance(locale, status));
        checkStatus(status, "creating the word break iterator");
        iterator = std::move(made);
        builtFor = localeIdentifier;
    }
    return *iterator;
}

} // namespace

std::vector<WordBreaks::Segment> WordBreaks::segments(std::string_view text, const std::string& localeIdentifier) {
    std::vector<Segment> out;
    if (text.empty())
        return out;
    if (text.size() > static_cast<std::size_t>(INT32_MAX))
        throw std::length_error("text: a text longer than 2 GB cannot be processed");
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    checkStatus(status, "opening a text");
    icu::BreakIterator& breaks = wordBreaks(localeIdentifier);
    breaks.setText(utext, status);
    if (U_FAILURE(status)) {
        utext_close(utext);
        checkStatus(status, "splitting words");
    }
    std::size_t begin = 0;
    for (int32_t boundary = breaks.next(); boundary != icu::BreakIterator::DONE; boundary = breaks.next()) {
        // The rule status of a boundary describes the piece that ends there.
        bool isWord = breaks.getRuleStatus() >= UBRK_WORD_NONE_LIMIT;
        out.push_back({begin, static_cast<std::size_t>(boundary), isWord});
        begin = static_cast<std::size_t>(boundary);
    }
    utext_close(utext);
    return out;
}

std::vector<std::string> WordBreaks::words(std::string_view text, const std::string& localeIdentifier) {
    std::vector<std::string> out;
    for (const Segment& segment : segments(text, localeIdentifier))
        if (segment.isWord)
            out.emplace_back(text.substr(segment.begin, segment.end - segment.begin));
    return out;
}

} // namespace corvanel::platform
