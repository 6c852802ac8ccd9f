#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/Error.h"
#include "CorvanelCore/Foundation/UUID.h"

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

// Values are built in insertion order; the pretty form sorts keys itself, the compact form keeps the order.
using JsonValue = nlohmann::ordered_json;

// How a document writes its dates: the library's own files as ISO-8601 text, cloud record bodies and the
// sync state as a JSON number of seconds since 2001-01-01 00:00:00 UTC, fraction kept. A library type
// that also travels inside record bodies takes the form as a parameter of its coding.
enum class JsonDateForm { iso8601, secondsSinceReferenceDate };

// A value that cannot be written as JSON: a number that is not finite.
class EncodingError : public Error {
public:
    using Error::Error;
};

// A document that does not decode as the type asked for. No field of a record falls back to a default,
// so any of these makes the whole document undecodable.
class DecodingError : public Error {
public:
    enum class Code { dataCorrupted, keyNotFound, valueNotFound, typeMismatch };
    DecodingError(Code code, std::string message) : Error(std::move(message)), code_(code) {}
    Code code() const noexcept { return code_; }

private:
    Code code_;
};

// The library's output forms: pretty (two-space indent, one key per line, `"key" : value`, keys sorted
// at every level) and compact (no whitespace, keys in insertion order). Both write "/" as "\/" and
// numbers in the shortest text that reads back to the same value; a non-finite number fails.
class JsonWriter {
public:
    static std::string pretty(const JsonValue& value);
    // The pretty form with "/" written plainly, for documents that people and scripts read (links).
    static std::string prettyWithPlainSlashes(const JsonValue& value);
    static std::string compact(const JsonValue& value);
    // Compact with the keys of every object sorted by their UTF-8 bytes, so that one value always gives
    // the same bytes however its maps were filled.
    static std::string sortedCompact(const JsonValue& value);
    // The shortest text of a double that reads back to it, with "600" for 600.0.
    static std::string number(double value);
};

// Reads one object of a document: JSON null counts as absent, unknown keys are ignored, and a missing or
// mistyped required key fails with a DecodingError naming the key.
class JsonObject {
public:
    explicit JsonObject(const JsonValue& value, std::string path = {},
                        JsonDateForm dateForm = JsonDateForm::iso8601);

    static JsonValue parse(std::string_view bytes);
    // Parses the whole text but keeps none of the named members of the top-level object, so a reader
    // that wants a few small members of a large document builds no values for the rest.
    static JsonValue parse(std::string_view bytes, std::initializer_list<std::string_view> skippedMembers);

    bool has(const char* key) const; // present and not null

    std::string string(const char* key) const;
    std::optional<std::string> optionalString(const char* key) const;
    double number(const char* key) const;
    std::optional<double> optionalNumber(const char* key) const;
    std::int64_t integer(const char* key) const;
    std::optional<std::int64_t> optionalInteger(const char* key) const;
    bool boolean(const char* key) const;
    std::optional<bool> optionalBoolean(const char* key) const;
    Date date(const char* key) const;
    std::optional<Date> optionalDate(const char* key) const;
    UUID uuid(const char* key) const;
    std::optional<UUID> optionalUUID(const char* key) const;
    const JsonValue& array(const char* key) const;
    const JsonValue* optionalArray(const char* key) const;
    JsonObject object(const char* key) const;
    std::optional<JsonObject> optionalObject(const char* key) const;

    const JsonValue& value() const noexcept { return value_; }
    // Nested objects read their dates in the same form.
    JsonDateForm dateForm() const noexcept { return dateForm_; }
    std::string pathOf(const char* key) const;

    // Typed reads of a bare value (an array element), with `where` naming it in errors.
    static std::string stringValue(const JsonValue& value, const std::string& where);
    static double numberValue(const JsonValue& value, const std::string& where);
    static std::int64_t integerValue(const JsonValue& value, const std::string& where);
    static Date dateValue(const JsonValue& value, const std::string& where,
                          JsonDateForm form = JsonDateForm::iso8601);
    static UUID uuidValue(const JsonValue& value, const std::string& where);
    static const JsonValue& arrayValue(const JsonValue& value, const std::string& where);

private:
    const JsonValue& required(const char* key) const;
    const JsonValue* optional(const char* key) const;

    const JsonValue& value_;
    std::string path_;
    JsonDateForm dateForm_;
};

// JSON forms of the foundation values.
JsonValue jsonDate(Date date, JsonDateForm form = JsonDateForm::iso8601);
JsonValue jsonUUID(const UUID& id);

} // namespace corvanel
