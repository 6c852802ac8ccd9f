/*
 * Writes a laid-out transcript out as Markdown, plain text, SubRip or WebVTT, each returned as one
 * string. The Markdown and plain text writers walk the paragraphs and skip those without text. The
 * subtitle writers instead start from the single utterances: captionCues merges neighbouring lines
 * of one speaker into a pending cue, flushPendingCue closes it, and the two formats differ in
 * numbering, time separator and escaping. All of them name the user through yourselfInExports. The
 * document shortcuts at the end build a presentation with default options for each call.
 */
#include "CorvanelCore/Foundation/TrimmedText.h"
#include "CorvanelCore/Transcript/TranscriptPresentation.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corvanel {

namespace {

using platform::UnicodeText;

// The separator goes between lines only, so an empty list gives an empty string, and a final empty
// line makes the text end with the separator.
std::string joined(const std::vector<std::string>& lines, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += separator;
        text += lines[i];
    }
    return text;
}

// The search resumes behind the inserted text, so a replacement that contains the searched text,
// such as "&amp;" for "&", is not replaced again. The searched text must not be empty, because an
// empty string is found at every position.
std::string replacingAll(std::string text, std::string_view what, std::string_view with) {
    std::size_t at = 0;
    while ((at = text.find(what, at)) != std::string::npos) {
        text.replace(at, what.size(), with);
        at += with.size();
    }
    return text;
}

// A cue line must never hold the arrow of a timing line. One pass is not enough: "--->" would become
// "-->" again, so shortening goes on until none is left.
std::string withoutCueArrows(std::string text) {
    // Each search starts from the front again, because a shortened arrow can form a new one with
    // the dash before it: "--->" becomes "-->" and then "->". The text shrinks by one byte each
    // time, so the loop ends.
    std::size_t at;
    while ((at = text.find("-->")) != std::string::npos)
        text.replace(at, 3, "->");
    return text;
}

// The ampersand is replaced first, by the innermost call. In another order the "&" of a fresh
// "&lt;" would be escaped once more, to "&amp;lt;". Escaping ">" also breaks up any cue arrow in
// the text.
std::string escapedForWebVTT(const std::string& text) {
    return replacingAll(replacingAll(replacingAll(text, "&", "&amp;"), "<", "&lt;"), ">", "&gt;");
}

// The byte offset in UTF-8 text of an offset counted in UTF-16 code units, clamped to the text. An offset
// that falls between the two halves of a surrogate pair stays before the character.
std::size_t byteOffset(std::string_view text, std::int64_t utf16Offset) {
    std::size_t offset = 0;
    std::int64_t units = 0;
    while (offset < text.size()) {
        std::size_t next = offset;
        char32_t codePoint = UnicodeText::nextCodePoint(text, next);
        std::int64_t width = codePoint > 0xFFFF ? 2 : 1;
        // Stopping before the character that would pass the offset is what keeps pairs whole. With
        // "a", an emoji and "b", the widths are 1, 2 and 1: offset 2 stops at byte 1 since 1 + 2 >
        // 2, while offset 3 gives byte 5. A negative offset stops at once, at byte 0.
        if (units + width > utf16Offset)
            break;
        units += width;
        offset = next;
    }
    return offset;
}

// Counts by the same width rule as byteOffset, so an offset clamped to this length maps to a byte
// position within the text.
std::int64_t utf16Length(std::string_view text) {
    std::int64_t units = 0;
    std::size_t offset = 0;
    while (offset < text.size())
        units += UnicodeText::nextCodePoint(text, offset) > 0xFFFF ? 2 : 1;
    return units;
}

} // namespace

// The user is recognised by key, not by the shown name, which may carry extra wording for the
// screen. Exports get the plain name from yourselfInExports instead.
std::string TranscriptPresentation::exportName(const SpeakerSummary& of) const {
    return of.id == yourKey ? options.defaultNames.yourselfInExports() : of.name;
}

std::string TranscriptPresentation::exportName(const Paragraph& of) const {
    return of.speakerKey == yourKey ? options.defaultNames.yourselfInExports() : of.name;
}

std::string TranscriptPresentation::markdown(const std::string& title, const std::optional<std::string>& details,
                                             const PauseLabel& pauseLabel,
                                             const std::optional<TimeRange>& during) const {
    // Entries and blank lines alternate, so the joined text ends with a line break.
    std::vector<std::string> lines{"# " + title, ""};
    if (details && !details->empty()) {
        lines.push_back(*details);
        lines.emplace_back();
    }
    for (const Paragraph& paragraph : paragraphs) {
        // Both ends of the range are inclusive: a paragraph that ends exactly at the start of the
        // range, or starts exactly at its end, is still exported.
        if (during && !(during->from <= paragraph.end() && during->to >= paragraph.start()))
            continue;
        // Pause lines need both a recorded pause and a label function; the shortcuts pass an empty
        // one and so get no pause lines. The pause is written before the text is checked, so it
        // stays even when the paragraph itself is blank.
        if (paragraph.pauseBefore && pauseLabel) {
            lines.push_back("*" + pauseLabel(*paragraph.pauseBefore) + "*");
            lines.emplace_back();
        }
        std::string text = trimmedText(paragraph.text());
        if (text.empty())
            continue;
        lines.push_back("**[" + TranscriptDocument::timestamp(paragraph.start()) + "] " + exportName(paragraph) +
                        ":** " + text);
        lines.emplace_back();
    }
    return joined(lines, "\n");
}

std::string TranscriptPresentation::plainText(const std::string& title, const std::optional<std::string>& details,
                                              const PauseLabel& pauseLabel) const {
    std::vector<std::string> lines{title};
    if (details && !details->empty())
        lines.push_back(*details);
    lines.emplace_back();
    for (const Paragraph& paragraph : paragraphs) {
        if (paragraph.pauseBefore && pauseLabel)
            lines.push_back("[" + pauseLabel(*paragraph.pauseBefore) + "]");
        // Collapsing the whitespace keeps each paragraph on a single line of the export.
        std::string text = collapsedWhitespace(paragraph.text());
        if (!text.empty())
            lines.push_back("[" + TranscriptDocument::timestamp(paragraph.start()) + "] " + exportName(paragraph) +
                            ": " + text);
    }
    return joined(lines, "\n");
}

// Exports a selection that runs from an offset in one paragraph to an offset in another, both
// counted in UTF-16 code units of the uncollapsed paragraph text. Paragraphs in between are taken
// whole. An index out of range, or a last paragraph before the first, gives an empty string.
std::string TranscriptPresentation::plainText(std::int64_t from, std::int64_t fromOffset, std::int64_t to,
                                              std::int64_t toOffset) const {
    auto count = static_cast<std::int64_t>(paragraphs.size());
    if (from < 0 || from >= count || to < 0 || to >= count || to < from)
        return {};
    std::vector<std::string> lines;
    for (std::int64_t index = from; index <= to; ++index) {
        const Paragraph& paragraph = paragraphs[static_cast<std::size_t>(index)];
        std::string text = paragraph.text();
        std::int64_t length = utf16Length(text);
        std::int64_t start = index == from ? std::clamp<std::int64_t>(fromOffset, 0, length) : 0;
        // Within a single paragraph the end is never before the start: offsets 5 and 3 both become
        // 5, which selects nothing and adds no line.
        std::int64_t end = index == to ? std::clamp<std::int64_t>(std::max(start, toOffset), 0, length) : length;
        std::size_t first = byteOffset(text, start);
        std::size_t last = std::max(first, byteOffset(text, end));
        // The cut comes before the whitespace is collapsed, since the offsets would no longer fit
        // the shortened text.
        std::string part = collapsedWhitespace(std::string_view(text).substr(first, last - first));
        if (!part.empty())
            lines.push_back("[" + TranscriptDocument::timestamp(paragraph.start()) + "] " + exportName(paragraph) +
                            ": " + part);
    }
    return joined(lines, "\n");
}

// ---- Caption cues ----

std::string TranscriptPresentation::captionTimecode(double seconds, std::string_view separator) {
    // Far beyond any recording, and still exact in a double: large or non-finite times stay printable.
    constexpr double largest = 1e15;
    // Rounding to whole milliseconds before splitting carries over properly: 59.9996 s becomes
    // 60000 ms and prints as one minute, not as 59 seconds and 1000 milliseconds.
    double rounded = std::round(seconds * 1000);
    // A NaN fails the comparison and becomes 0, as do negative times. Positive infinity is cut to
    // the largest value before the cast, which would be undefined for it.
    std::int64_t milliseconds = rounded > 0 ? static_cast<std::int64_t>(std::min(rounded, largest)) : 0;
    char buffer[64];
    // The separator is printed with an explicit length because a string_view need not end in a
    // null character.
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld%.*s%03lld",
                  static_cast<long long>(milliseconds / 3'600'000), static_cast<long long>(milliseconds % 3'600'000 / 60'000),
                  static_cast<long long>(milliseconds % 60'000 / 1'000), static_cast<int>(separator.size()),
                  separator.data(), static_cast<long long>(milliseconds % 1'000));
    return buffer;
}

TranscriptPresentation::CaptionCue TranscriptPresentation::flushPendingCue(const Pending& pending) {
    std::vector<std::string> pieces;
    pieces.reserve(pending.texts.size());
    for (const std::string& text : pending.texts) {
        std::string piece = collapsedWhitespace(text);
        pieces.push_back(pending.isWide ? stripTrailingCommas(piece) : std::move(piece));
    }
    // A cue lasts at least a millisecond: a line that starts and ends at 2.0 is given the end
    // 2.001.
    return CaptionCue{pending.speaker, joined(pieces, " "), pending.start, std::max(pending.end, pending.start + 0.001)};
}

// Builds cues in the order of the utterances, holding one open cue at a time. Lines are joined but
// never split, so a single line beyond the character limit becomes a cue of its own.
std::vector<TranscriptPresentation::CaptionCue> TranscriptPresentation::captionCues() const {
    Naming naming(document, options.defaultNames);
    std::vector<CaptionCue> cues;
    std::optional<Pending> pending;
    for (const Utterance& line : utterances) {
        std::string text = collapsedWhitespace(line.text);
        if (text.empty())
            continue;
        Naming::Label label = naming.label(line);
        bool isWide = TranscriptText::containsCJK(text);
        std::size_t characters = UnicodeText::graphemeCount(text);
        // A line joins the open cue if it has the same speaker key, starts at most 1.0 s after the
        // cue's end, and keeps the cue within 7.0 s and its character limit. The limit is 84, or
        // 32 once either side contains CJK: 40 + 44 characters still join, but 20 + 13 do not if
        // one of them is wide. The spaces between the pieces are not counted.
        if (pending && pending->speakerKey == label.key && line.start - pending->end <= 1.0 &&
            std::max(pending->end, line.end) - pending->start <= 7.0 &&
            pending->characterCount + characters <= (pending->isWide || isWide ? 32 : 84)) {
            pending->texts.push_back(std::move(text));
            // An overlapping line may end before the one already held, so the later end is kept.
            pending->end = std::max(pending->end, line.end);
            pending->characterCount += characters;
            pending->isWide = pending->isWide || isWide;
            continue;
        }
        if (pending)
            cues.push_back(flushPendingCue(*pending));
        // A name may hold line breaks, which would end a cue early in a subtitle file.
        std::string speaker = label.key == yourKey ? options.defaultNames.yourselfInExports() : label.name;
        pending = Pending{label.key, collapsedWhitespace(speaker), {std::move(text)}, line.start, line.end,
                          characters, isWide};
    }
    // The loop closes a cue only when the next one begins, so the last is closed here.
    if (pending)
        cues.push_back(flushPendingCue(*pending));
    return cues;
}

std::string TranscriptPresentation::subRip() const {
    std::vector<CaptionCue> cues = captionCues();
    std::vector<std::string> blocks;
    blocks.reserve(cues.size());
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const CaptionCue& cue = cues[i];
        // SubRip numbers its cues from 1 and puts a comma before the milliseconds. Arrows are
        // removed from speaker and text together, after they have been joined.
        blocks.push_back(std::to_string(i + 1) + "\n" + captionTimecode(cue.start, ",") + " --> " +
                         captionTimecode(cue.end, ",") + "\n" + withoutCueArrows(cue.speaker + ": " + cue.text));
    }
    return joined(blocks, "\n\n");
}

std::string TranscriptPresentation::webVTT() const {
    std::vector<CaptionCue> cues = captionCues();
    // Without cues the file is still valid, consisting of the header line alone.
    if (cues.empty())
        return "WEBVTT\n";
    std::vector<std::string> blocks;
    blocks.reserve(cues.size());
    for (const CaptionCue& cue : cues)
        blocks.push_back(captionTimecode(cue.start, ".") + " --> " + captionTimecode(cue.end, ".") + "\n" +
                         escapedForWebVTT(cue.speaker) + ": " + escapedForWebVTT(cue.text));
    return "WEBVTT\n\n" + joined(blocks, "\n\n");
}

// ---- Document shortcuts ----

std::string TranscriptDocument::markdown(const std::string& title) const {
    // The empty label and the missing range mean no pause lines and no limit on time.
    return TranscriptPresentation(*this, {}).markdown(title, std::nullopt, {}, std::nullopt);
}

std::string TranscriptDocument::plainText(const std::string& title) const {
    return TranscriptPresentation(*this, {}).plainText(title, std::nullopt, {});
}

std::string TranscriptDocument::subRip() const { return TranscriptPresentation(*this, {}).subRip(); }

std::string TranscriptDocument::webVTT() const { return TranscriptPresentation(*this, {}).webVTT(); }

} // namespace corvanel
