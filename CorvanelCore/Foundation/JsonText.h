#pragma once

#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Foundation/UUID.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace corvanel {

// The pieces JsonWriter writes its forms with, for a document too large to build as a JsonValue first: it
// writes its bulk straight from its values and hands the rest to the writer, with the same bytes as
// JsonWriter::pretty or JsonWriter::sortedCompact of the whole. Everything appends to `out`, "/" as "\/".
class JsonText {
public:
    // A string with its quotes, escaped and with ill-formed UTF-8 replaced, as the writer writes it.
    static void appendString(std::string& out, std::string_view text);
    // A UUID's quoted text (upper case: nothing in it is escaped).
    static void appendUUID(std::string& out, const UUID& id);
    // JsonWriter::number's text. Throws EncodingError for a number that is not finite.
    static void appendNumber(std::string& out, double value);
    static void appendInteger(std::string& out, std::int64_t value);
    static void appendBoolean(std::string& out, bool value) { out += value ? "true" : "false"; }
    // The pretty form of a value that stands `depth` levels down: its first line continues the one it is
    // put on, and the lines after it are indented from there.
    static void appendPretty(std::string& out, const JsonValue& value, int depth);
    static void appendSortedCompact(std::string& out, const JsonValue& value);
    // The line break and indent before a member or element `depth` levels down in the pretty form.
    static void appendNewline(std::string& out, int depth);
};

} // namespace corvanel
