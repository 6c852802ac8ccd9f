#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvanel::ReaderTexts {

// Small text steps the readers share for the texts they read from other applications.

// Whether the text contains the piece.
inline bool contains(std::string_view text, std::string_view piece) { return text.find(piece) != text.npos; }
inline bool beginsWith(std::string_view text, std::string_view piece) { return text.substr(0, piece.size()) == piece; }
inline bool endsWith(std::string_view text, std::string_view piece) {
    return text.size() >= piece.size() && text.substr(text.size() - piece.size()) == piece;
}
// How `listed` writes a newline inside a text: as it is, or as \n for output read one line at a time.
enum class Newlines { kept, escaped };
// The texts as a bracketed list of quoted texts: ["a", "b"], the empty list []; quotes and backslashes
// are escaped.
std::string listed(const std::vector<std::string>& texts, Newlines newlines = Newlines::kept);
// The text cut at every one of the separators, empty pieces dropped.
std::vector<std::string> split(std::string_view text, const std::vector<std::string_view>& separators);

} // namespace corvanel::ReaderTexts
