#pragma once

#include "CorvanelCore/Transcript/TranscriptPresentation.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

class QMimeType;

namespace corvanel {

// The four text formats a transcript leaves the application in, in the order every menu lists them. The
// one place that ties a format to its file extension, its MIME type for file dialogs, its menu title and
// the writer of its text.
//
// Pure functions of their inputs; any thread.
class TranscriptExportFormat {
public:
    enum Case { markdown, plainText, subRip, webVTT };

    static constexpr std::array<Case, 4> allCases{markdown, plainText, subRip, webVTT};

    constexpr TranscriptExportFormat(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    // The file extension without its leading full stop: "md", "txt", "srt", "vtt".
    std::string_view rawValue() const;
    // Exactly those four texts; any other (".md", "MD", "markdown", "") names no format.
    static std::optional<TranscriptExportFormat> fromRawValue(std::string_view raw);

    // The type the shared MIME database registers for the extension, plain text when it knows none.
    QMimeType contentType() const;
    // "Export as Markdown…", "Export as Plain Text…", "Export Subtitles (SRT)…", "Export Subtitles (WebVTT)…".
    std::string menuTitle() const;

    // The whole export. The prose formats carry the title, the subtitle (no line when empty) and the
    // recorded pauses; subtitles carry none of them.
    std::string render(const TranscriptPresentation& presentation, const std::string& title,
                       const std::string& subtitle) const;

private:
    Case value_;
};

} // namespace corvanel
