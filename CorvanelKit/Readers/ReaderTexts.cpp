#include "CorvanelKit/Readers/ReaderTexts.h"

namespace corvanel::ReaderTexts {

std::string listed(const std::vector<std::string>& texts, Newlines newlines) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += '"';
        for (const char c : texts[i]) {
            if (c == '"' || c == '\\')
                out += '\\';
            if (c == '\n' && newlines == Newlines::escaped)
                out += "\\n";
            else
                out += c;
        }
        out += '"';
    }
    return out + "]";
}

std::vector<std::string> split(std::string_view text, const std::vector<std::string_view>& separators) {
    std::vector<std::string> pieces;
    std::string piece;
    std::size_t at = 0;
    while (at < text.size()) {
        bool cut = false;
        for (const std::string_view separator : separators)
            if (!separator.empty() && text.substr(at, separator.size()) == separator) {
                if (!piece.empty())
                    pieces.push_back(std::move(piece));
                piece.clear();
                at += separator.size();
                cut = true;
                break;
            }
        if (!cut)
            piece += text[at++];
    }
    if (!piece.empty())
        pieces.push_back(std::move(piece));
    return pieces;
}

} // namespace corvanel::ReaderTexts
