/*
 * Turns record bodies into bytes and back, and supplies the lookups, errors and value codings that
 * the record types decode with. Problems are thrown as `DecodingError` with the path of the value
 * concerned, so a bad body names the field at fault.
 */
#include "CorvanelSync/Records/RecordBody.h"

#include "CorvanelCore/Foundation/Base64.h"

namespace corvanel {

std::vector<std::uint8_t> RecordBody::bytes(const JsonValue& body) {
    std::string text = JsonWriter::sortedCompact(body);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

JsonValue RecordBody::parse(std::span<const std::uint8_t> bytes) {
    return JsonObject::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

JsonObject RecordBody::object(const JsonValue& value, std::string path) {
    // Fixes the date form for objects read through here, so dates in record bodies are taken as
    // seconds since the reference date.
    return JsonObject(value, std::move(path), JsonDateForm::secondsSinceReferenceDate);
}

std::int64_t RecordBody::schema(const JsonObject& object) { return object.integer("schema"); }

// A key holding null counts as present and is returned; only a missing key throws. The reference
// points into the JSON behind `object` and must not outlive it.
const JsonValue& RecordBody::member(const JsonObject& object, const char* key) {
    auto it = object.value().find(key);
    if (it == object.value().end()) {
        throw DecodingError(DecodingError::Code::keyNotFound,
                            "The data couldn’t be read because it is missing. (" + object.pathOf(key) + ")");
    }
    return *it;
}

DecodingError RecordBody::typeMismatch(const std::string& where, const char* expected) {
    return DecodingError(DecodingError::Code::typeMismatch,
                         "The data couldn’t be read because it isn’t in the correct format. (" + where +
                             ": expected " + expected + ")");
}

bool BodyCoding<bool>::decode(const JsonValue& value, const std::string& where) {
    // No conversion is tried: 0, 1 and "true" are refused.
    if (!value.is_boolean())
        throw RecordBody::typeMismatch(where, "a Boolean");
    return value.get<bool>();
}

JsonValue BodyCoding<std::vector<std::uint8_t>>::encode(const std::vector<std::uint8_t>& value) {
    return Base64::encode(value);
}

std::vector<std::uint8_t> BodyCoding<std::vector<std::uint8_t>>::decode(const JsonValue& value,
                                                                       const std::string& where) {
    auto bytes = Base64::decode(JsonObject::stringValue(value, where));
    if (!bytes) {
        throw DecodingError(DecodingError::Code::dataCorrupted,
                            "The data couldn’t be read because it isn’t in the correct format. (" + where +
                                ": not valid base64)");
    }
    // Moved out explicitly, because returning the content of an optional would otherwise copy it.
    return std::move(*bytes);
}

} // namespace corvanel
