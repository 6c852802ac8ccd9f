#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Foundation/JsonText.h"

#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace corvanel {
namespace {

// Which bytes end a run of text written as it stands: those escaped, and the first byte of every sequence
// beyond ASCII, which is checked before it joins the run. One table for each slash form.
struct PlainBytes {
    bool plain[256];
    constexpr explicit PlainBytes(bool escapeSlashes) : plain{} {
        for (int c = 0x20; c < 0x80; ++c)
            plain[c] = c != '"' && c != '\\' && !(escapeSlashes && c == '/');
    }
};
constexpr PlainBytes plainWithEscapedSlashes(true);
constexpr PlainBytes plainWithSlashes(false);

// The length of the well-formed UTF-8 sequence of two or three bytes at `at`, or 0 for anything else,
// which the platform's reader then decides. Those are nearly all the text beyond ASCII.
std::size_t shortSequence(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const std::size_t left = text.size() - at;
    const unsigned char lead = byte(0);
    if (lead >= 0xC2 && lead <= 0xDF)
        return left >= 2 && (byte(1) & 0xC0) == 0x80 ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF && left >= 3 && (byte(2) & 0xC0) == 0x80) {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return byte(1) >= low && byte(1) <= high ? 3 : 0;
    }
    return 0;
}

void writeString(std::string& out, std::string_view text, bool escapeSlashes) {
    const bool* plain = escapeSlashes ? plainWithEscapedSlashes.plain : plainWithSlashes.plain;
    out.push_back('"');
    const std::size_t size = text.size();
    // Most of a text needs no escape: it goes out a run at a time, well-formed sequences beyond ASCII
    // included.
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < size) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (plain[c]) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            if (std::size_t length = shortSequence(text, i)) {
                i += length;
                continue;
            }
            // Strings reach the writer from typed text, file names and other programs; readers that hold to
            // the JSON standard refuse ill-formed UTF-8, so each ill-formed sequence is written as U+FFFD.
            std::size_t end = i;
            char32_t codePoint = platform::UnicodeText::nextCodePoint(text, end);
            if (codePoint != 0xFFFD || text.substr(i, end - i) == "\xEF\xBF\xBD") {
                i = end;
                continue;
            }
            out.append(text.data() + run, i - run);
            out += "\xEF\xBF\xBD";
            i = run = end;
            continue;
        }
        out.append(text.data() + run, i - run);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default: {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
        }
        i = run = i + 1;
    }
    out.append(text.data() + run, size - run);
    out.push_back('"');
}

void indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

template <typename Integer> void writeInteger(std::string& out, Integer value) {
    char buffer[24];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void write(std::string& out, const JsonValue& value, bool pretty, bool sorted, int depth, bool escapeSlashes = true) {
    switch (value.type()) {
    case JsonValue::value_t::null:
        out += "null";
        break;
    case JsonValue::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        break;
    case JsonValue::value_t::number_integer:
        writeInteger(out, value.get<std::int64_t>());
        break;
    case JsonValue::value_t::number_unsigned:
        writeInteger(out, value.get<std::uint64_t>());
        break;
    case JsonValue::value_t::number_float:
        JsonText::appendNumber(out, value.get<double>());
        break;
    case JsonValue::value_t::string:
        writeString(out, value.get_ref<const std::string&>(), escapeSlashes);
        break;
    case JsonValue::value_t::array: {
        if (value.empty()) {
            out += "[]";
            break;
        }
        out.push_back('[');
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out.push_back(',');
            first = false;
            if (pretty) {
                out.push_back('\n');
                indent(out, depth + 1);
            }
            write(out, element, pretty, sorted, depth + 1, escapeSlashes);
        }
        if (pretty) {
            out.push_back('\n');
            indent(out, depth);
        }
        out.push_back(']');
        break;
    }
    case JsonValue::value_t::object: {
        if (value.empty()) {
            out += "{}";
            break;
        }
        // The members themselves, not their keys, are put in order: looking each key up again would
        // search the object once a member. Small objects, nearly all of them, sort on the stack.
        using Member = JsonValue::object_t::value_type;
        const JsonValue::object_t& object = value.get_ref<const JsonValue::object_t&>();
        constexpr std::size_t onStack = 16;
        const Member* small[onStack];
        std::vector<const Member*> large;
        const Member** members = small;
        if (object.size() > onStack) {
            large.resize(object.size());
            members = large.data();
        }
        std::size_t count = 0;
        for (const Member& member : object)
            members[count++] = &member;
        if (sorted) {
            auto byKey = [](const Member* a, const Member* b) { return a->first < b->first; };
            if (count <= onStack) {
                // Insertion sort: stable, and without the buffer a stable sort allocates.
                for (std::size_t i = 1; i < count; ++i) {
                    const Member* moving = members[i];
                    std::size_t j = i;
                    for (; j > 0 && byKey(moving, members[j - 1]); --j)
                        members[j] = members[j - 1];
                    members[j] = moving;
                }
            } else {
                std::stable_sort(members, members + count, byKey);
            }
        }
        out.push_back('{');
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0)
                out.push_back(',');
            if (pretty) {
                out.push_back('\n');
                indent(out, depth + 1);
            }
            writeString(out, members[i]->first, escapeSlashes);
            out += pretty ? " : " : ":";
            write(out, members[i]->second, pretty, sorted, depth + 1, escapeSlashes);
        }
        if (pretty) {
            out.push_back('\n');
            indent(out, depth);
        }
        out.push_back('}');
        break;
    }
    case JsonValue::value_t::binary:
    case JsonValue::value_t::discarded:
        throw EncodingError("a value has no JSON form");
    }
}

DecodingError typeMismatch(const std::string& where, const char* expected) {
    return DecodingError(DecodingError::Code::typeMismatch,
                         "The data couldn’t be read because it isn’t in the correct format. (" + where +
                             ": expected " + expected + ")");
}

} // namespace

void JsonText::appendNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {
        throw EncodingError("Unable to encode " + std::to_string(value) + " directly in JSON.");
    }
    // Both zeros are "0": the reader takes "-0" for the integer 0, so a file read and written again
    // would change its bytes.
    if (value == 0) {
        out.push_back('0');
        return;
    }
    char buffer[64];
    double magnitude = std::fabs(value);
    std::to_chars_result result;
    // Plain decimals across the range where they stay readable; exponents outside it, as the
    // platform's own number text does.
    if (magnitude >= 1e-4 && magnitude < 9007199254740992.0) {
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    } else {
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    }
    out.append(buffer, result.ptr);
}

std::string JsonWriter::number(double value) {
    std::string out;
    JsonText::appendNumber(out, value);
    return out;
}

std::string JsonWriter::pretty(const JsonValue& value) {
    std::string out;
    write(out, value, true, true, 0);
    return out;
}

std::string JsonWriter::prettyWithPlainSlashes(const JsonValue& value) {
    std::string out;
    write(out, value, true, true, 0, false);
    return out;
}

std::string JsonWriter::compact(const JsonValue& value) {
    std::string out;
    write(out, value, false, false, 0);
    return out;
}

std::string JsonWriter::sortedCompact(const JsonValue& value) {
    std::string out;
    write(out, value, false, true, 0);
    return out;
}

void JsonText::appendString(std::string& out, std::string_view text) { writeString(out, text, true); }

void JsonText::appendUUID(std::string& out, const UUID& id) {
    // UUID::uuidString's text, made in place: a transcript writes one for every line.
    static constexpr char digits[] = "0123456789ABCDEF";
    char text[38];
    char* at = text;
    *at++ = '"';
    for (std::size_t i = 0; i < id.bytes().size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *at++ = '-';
        *at++ = digits[id.bytes()[i] >> 4];
        *at++ = digits[id.bytes()[i] & 0x0F];
    }
    *at++ = '"';
    out.append(text, at);
}

void JsonText::appendInteger(std::string& out, std::int64_t value) { writeInteger(out, value); }

void JsonText::appendPretty(std::string& out, const JsonValue& value, int depth) {
    write(out, value, true, true, depth);
}

void JsonText::appendSortedCompact(std::string& out, const JsonValue& value) { write(out, value, false, true, 0); }

void JsonText::appendNewline(std::string& out, int depth) {
    out.push_back('\n');
    indent(out, depth);
}

JsonObject::JsonObject(const JsonValue& value, std::string path, JsonDateForm dateForm)
    : value_(value), path_(std::move(path)), dateForm_(dateForm) {
    if (!value_.is_object()) {
        throw typeMismatch(path_.empty() ? std::string("document") : path_, "an object");
    }
}

JsonValue JsonObject::parse(std::string_view bytes) { return parse(bytes, {}); }

JsonValue JsonObject::parse(std::string_view bytes, std::initializer_list<std::string_view> skippedMembers) {
    auto keep = [&](int depth, JsonValue::parse_event_t event, JsonValue& parsed) {
        if (depth != 1 || event != JsonValue::parse_event_t::key || !parsed.is_string())
            return true;
        const auto& key = parsed.get_ref<const std::string&>();
        for (std::string_view skipped : skippedMembers) {
            if (key == skipped)
                return false;
        }
        return true;
    };
    try {
        if (skippedMembers.size() == 0)
            return JsonValue::parse(bytes.begin(), bytes.end());
        return JsonValue::parse(bytes.begin(), bytes.end(), keep);
    } catch (const nlohmann::json::exception& error) {
        throw DecodingError(DecodingError::Code::dataCorrupted,
                            std::string("The data couldn’t be read because it isn’t in the correct format. (") +
                                error.what() + ")");
    }
}

std::string JsonObject::pathOf(const char* key) const { return path_.empty() ? key : path_ + "." + key; }

const JsonValue* JsonObject::optional(const char* key) const {
    auto it = value_.find(key);
    if (it == value_.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

const JsonValue& JsonObject::required(const char* key) const {
    auto it = value_.find(key);
    if (it == value_.end()) {
        throw DecodingError(DecodingError::Code::keyNotFound,
                            "The data couldn’t be read because it is missing. (" + pathOf(key) + ")");
    }
    if (it->is_null()) {
        throw DecodingError(DecodingError::Code::valueNotFound,
                            "The data couldn’t be read because it is missing. (" + pathOf(key) + " is null)");
    }
    return *it;
}

bool JsonObject::has(const char* key) const { return optional(key) != nullptr; }

std::string JsonObject::stringValue(const JsonValue& value, const std::string& where) {
    if (!value.is_string())
        throw typeMismatch(where, "a string");
    return value.get<std::string>();
}

double JsonObject::numberValue(const JsonValue& value, const std::string& where) {
    if (!value.is_number())
        throw typeMismatch(where, "a number");
    return value.get<double>();
}

std::int64_t JsonObject::integerValue(const JsonValue& value, const std::string& where) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            throw typeMismatch(where, "an integer that fits");
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        double number = value.get<double>();
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.2e18)
            return static_cast<std::int64_t>(number);
    }
    throw typeMismatch(where, "an integer");
}

Date JsonObject::dateValue(const JsonValue& value, const std::string& where, JsonDateForm form) {
    if (form == JsonDateForm::secondsSinceReferenceDate) {
        if (!value.is_number())
            throw typeMismatch(where, "a date as a number of seconds");
        // A date that the library's own files could not write is refused here, before any copy of it is kept.
        Date date{value.get<double>()};
        if (!date.isInISO8601Range()) {
            throw DecodingError(DecodingError::Code::dataCorrupted,
                                "The data couldn’t be read because it isn’t in the correct format. (" + where +
                                    ": date out of range)");
        }
        return date;
    }
    auto date = Date::fromISO8601(stringValue(value, where));
    if (!date) {
        throw DecodingError(DecodingError::Code::dataCorrupted,
                            "The data couldn’t be read because it isn’t in the correct format. (" + where +
                                ": expected date string to be ISO8601-formatted)");
    }
    return *date;
}

UUID JsonObject::uuidValue(const JsonValue& value, const std::string& where) {
    auto id = UUID::parse(stringValue(value, where));
    if (!id) {
        throw DecodingError(DecodingError::Code::dataCorrupted,
                            "The data couldn’t be read because it isn’t in the correct format. (" + where +
                                ": not a valid UUID)");
    }
    return *id;
}

const JsonValue& JsonObject::arrayValue(const JsonValue& value, const std::string& where) {
    if (!value.is_array())
        throw typeMismatch(where, "an array");
    return value;
}

// The accessors below take the common road first and name the key's path only on the way to an error:
// a library scan decodes every meeting.json, and a path for each member would be most of the decoding.
namespace {

bool isPlainString(const JsonValue& value) { return value.is_string(); }

bool fitsInteger(const JsonValue& value) {
    return value.is_number_integer() &&
           !(value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX));
}

std::optional<Date> plainDate(const JsonValue& value, JsonDateForm form) {
    if (form == JsonDateForm::iso8601 && value.is_string())
        return Date::fromISO8601(value.get_ref<const std::string&>());
    return std::nullopt;
}

std::optional<UUID> plainUUID(const JsonValue& value) {
    return value.is_string() ? UUID::parse(value.get_ref<const std::string&>()) : std::nullopt;
}

} // namespace

std::string JsonObject::string(const char* key) const {
    const JsonValue& v = required(key);
    return isPlainString(v) ? v.get<std::string>() : stringValue(v, pathOf(key));
}
std::optional<std::string> JsonObject::optionalString(const char* key) const {
    auto* v = optional(key);
    if (!v)
        return std::nullopt;
    return isPlainString(*v) ? v->get<std::string>() : stringValue(*v, pathOf(key));
}
double JsonObject::number(const char* key) const {
    const JsonValue& v = required(key);
    return v.is_number() ? v.get<double>() : numberValue(v, pathOf(key));
}
std::optional<double> JsonObject::optionalNumber(const char* key) const {
    auto* v = optional(key);
    if (!v)
        return std::nullopt;
    return v->is_number() ? v->get<double>() : numberValue(*v, pathOf(key));
}
std::int64_t JsonObject::integer(const char* key) const {
    const JsonValue& v = required(key);
    return fitsInteger(v) ? v.get<std::int64_t>() : integerValue(v, pathOf(key));
}
std::optional<std::int64_t> JsonObject::optionalInteger(const char* key) const {
    auto* v = optional(key);
    if (!v)
        return std::nullopt;
    return fitsInteger(*v) ? v->get<std::int64_t>() : integerValue(*v, pathOf(key));
}
bool JsonObject::boolean(const char* key) const {
    const auto& v = required(key);
    if (!v.is_boolean())
        throw typeMismatch(pathOf(key), "a Boolean");
    return v.get<bool>();
}
std::optional<bool> JsonObject::optionalBoolean(const char* key) const {
    auto* v = optional(key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        throw typeMismatch(pathOf(key), "a Boolean");
    return v->get<bool>();
}
Date JsonObject::date(const char* key) const {
    const JsonValue& v = required(key);
    if (std::optional<Date> date = plainDate(v, dateForm_))
        return *date;
    return dateValue(v, pathOf(key), dateForm_);
}
std::optional<Date> JsonObject::optionalDate(const char* key) const {
    auto* v = optional(key);
    if (!v)
        return std::nullopt;
    if (std::optional<Date> date = plainDate(*v, dateForm_))
        return date;
    return dateValue(*v, pathOf(key), dateForm_);
}
UUID JsonObject::uuid(const char* key) const {
    const JsonValue& v = required(key);
    if (std::optional<UUID> id = plainUUID(v))
        return *id;
    return uuidValue(v, pathOf(key));
}
std::optional<UUID> JsonObject::optionalUUID(const char* key) const {
    auto* v = optional(key);
    if (!v)
        return std::nullopt;
    if (std::optional<UUID> id = plainUUID(*v))
        return id;
    return uuidValue(*v, pathOf(key));
}
const JsonValue& JsonObject::array(const char* key) const {
    const JsonValue& v = required(key);
    return v.is_array() ? v : arrayValue(v, pathOf(key));
}
const JsonValue* JsonObject::optionalArray(const char* key) const {
    auto* v = optional(key);
    if (!v)
        return nullptr;
    return v->is_array() ? v : &arrayValue(*v, pathOf(key));
}
JsonObject JsonObject::object(const char* key) const { return JsonObject(required(key), pathOf(key), dateForm_); }
std::optional<JsonObject> JsonObject::optionalObject(const char* key) const {
    auto* v = optional(key);
    return v ? std::optional<JsonObject>(std::in_place, *v, pathOf(key), dateForm_) : std::nullopt;
}

JsonValue jsonDate(Date date, JsonDateForm form) {
    if (form == JsonDateForm::secondsSinceReferenceDate)
        return date.timeIntervalSinceReferenceDate;
    return date.iso8601();
}
JsonValue jsonUUID(const UUID& id) { return id.uuidString(); }

} // namespace corvanel
