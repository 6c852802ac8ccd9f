#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

// One block of a bundled document written in a small Markdown subset: paragraphs apart by a blank line,
// "# " for the title and "## " for a heading; inside a block only inline syntax (emphasis, code, links).
struct MarkdownBlock {
    enum class Kind { title, heading, paragraph };

    // The chunk's position among all chunks of the document, empty ones counted: unique and increasing
    // within one document.
    int id = 0;
    Kind kind = Kind::paragraph;
    // The block's text with its inline Markdown; the title's or heading's marker is removed.
    std::string markdown;

    bool operator==(const MarkdownBlock&) const = default;

    // Splits a document into its blocks, in order. Chunks are apart where two line feeds meet (a carriage
    // return between them keeps one chunk); each is trimmed of white space and line ends, and an empty one
    // is skipped. A paragraph's lines are joined with a space each; a title's or heading's further lines
    // stay as they are. Never fails; bytes that are not UTF-8 are kept as they are.
    static std::vector<MarkdownBlock> parse(std::string_view text);

    // `markdown` made safe for a Markdown reader that also reads block syntax: what would start a list, a
    // quote, a heading, a code block, a rule or HTML at the start of a line is escaped, leading blanks are
    // kept as no-break spaces and line ends become hard breaks, so that only the inline syntax is read.
    static std::string inlineOnly(std::string_view markdown);
};

std::string_view rawValue(MarkdownBlock::Kind kind);

} // namespace corvanel
