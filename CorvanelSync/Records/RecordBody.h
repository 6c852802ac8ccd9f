#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelSync/Records/HybridTimestamp.h"

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvanel {

// How one value is written inside a cloud record body and read back. Bodies write dates as seconds
// since 2001-01-01, bytes as padded base64 and UUIDs in upper case; reading fills in no defaults and
// accepts no value of another JSON type. A payload type gets its form by specialising this, or by having
// `json()` and `fromJson(value, where)` members (with a JsonDateForm parameter when the same type is also
// written into the library's own files, whose dates are ISO-8601 text).
template <typename T> struct BodyCoding;

// The body of a cloud record: compact JSON, keys sorted by their UTF-8 bytes at every level, "/" written
// as "\/". One payload value always gives the same bytes, however its maps were filled.
template <typename T> inline constexpr bool isOptionalValue = false;
template <typename T> inline constexpr bool isOptionalValue<std::optional<T>> = true;

class RecordBody {
public:
    // The "schema" that every payload made here carries; readers take any number.
    static constexpr std::int64_t schemaVersion = 1;

    // Throws EncodingError for a value JSON cannot express (a number that is not finite).
    static std::vector<std::uint8_t> bytes(const JsonValue& body);
    // Throws DecodingError for bytes that are no JSON.
    static JsonValue parse(std::span<const std::uint8_t> bytes);
    // A reader of one object of a body, dates as seconds.
    static JsonObject object(const JsonValue& value, std::string path = {});

    template <typename T> static std::vector<std::uint8_t> encode(const T& payload) {
        return bytes(BodyCoding<T>::encode(payload));
    }
    template <typename T> static T decode(std::span<const std::uint8_t> body) {
        JsonValue value = parse(body);
        return BodyCoding<T>::decode(value, "body");
    }

    // A member of a payload object; an absent optional is left out, never written as null.
    template <typename T> static void put(JsonValue& object, const char* key, const T& value) {
        object[key] = BodyCoding<T>::encode(value);
    }
    template <typename T> static void put(JsonValue& object, const char* key, const std::optional<T>& value) {
        if (value)
            object[key] = BodyCoding<T>::encode(*value);
    }
    // A required member (missing or null fails); for an optional type, missing or null reads as absent.
    template <typename T> static T get(const JsonObject& object, const char* key) {
        if constexpr (isOptionalValue<T>) {
            auto it = object.value().find(key);
            if (it == object.value().end() || it->is_null())
                return std::nullopt;
            return BodyCoding<typename T::value_type>::decode(*it, object.pathOf(key));
        } else {
            const JsonValue& value = member(object, key);
            if (value.is_null()) {
                throw DecodingError(DecodingError::Code::valueNotFound,
                                    "The data couldn’t be read because it is missing. (" + object.pathOf(key) +
                                        " is null)");
            }
            return BodyCoding<T>::decode(value, object.pathOf(key));
        }
    }

    // The payload's "schema", read as an integer and not compared.
    static std::int64_t schema(const JsonObject& object);

    // The member under `key`; throws keyNotFound when it is missing and valueNotFound when it is null.
    static const JsonValue& member(const JsonObject& object, const char* key);
    static DecodingError typeMismatch(const std::string& where, const char* expected);
};

template <> struct BodyCoding<bool> {
    static JsonValue encode(bool value) { return value; }
    static bool decode(const JsonValue& value, const std::string& where);
};

template <> struct BodyCoding<std::int64_t> {
    static JsonValue encode(std::int64_t value) { return value; }
    static std::int64_t decode(const JsonValue& value, const std::string& where) {
        return JsonObject::integerValue(value, where);
    }
};

template <> struct BodyCoding<double> {
    static JsonValue encode(double value) { return value; }
    static double decode(const JsonValue& value, const std::string& where) {
        return JsonObject::numberValue(value, where);
    }
};

template <> struct BodyCoding<std::string> {
    static JsonValue encode(const std::string& value) { return value; }
    static std::string decode(const JsonValue& value, const std::string& where) {
        return JsonObject::stringValue(value, where);
    }
};

template <> struct BodyCoding<Date> {
    static JsonValue encode(Date value) { return jsonDate(value, JsonDateForm::secondsSinceReferenceDate); }
    static Date decode(const JsonValue& value, const std::string& where) {
        return JsonObject::dateValue(value, where, JsonDateForm::secondsSinceReferenceDate);
    }
};

template <> struct BodyCoding<UUID> {
    static JsonValue encode(const UUID& value) { return jsonUUID(value); }
    static UUID decode(const JsonValue& value, const std::string& where) {
        return JsonObject::uuidValue(value, where);
    }
};

// Bytes are base64 text.
template <> struct BodyCoding<std::vector<std::uint8_t>> {
    static JsonValue encode(const std::vector<std::uint8_t>& value);
    static std::vector<std::uint8_t> decode(const JsonValue& value, const std::string& where);
};

template <> struct BodyCoding<HybridTimestamp> {
    static JsonValue encode(const HybridTimestamp& value) { return value.json(); }
    static HybridTimestamp decode(const JsonValue& value, const std::string& where) {
        return HybridTimestamp::fromJson(value, where);
    }
};

// An optional written where a value must stand (the "value" of a clocked field) is null when absent.
template <typename T> struct BodyCoding<std::optional<T>> {
    static JsonValue encode(const std::optional<T>& value) {
        return value ? BodyCoding<T>::encode(*value) : JsonValue(nullptr);
    }
    static std::optional<T> decode(const JsonValue& value, const std::string& where) {
        if (value.is_null())
            return std::nullopt;
        return BodyCoding<T>::decode(value, where);
    }
};

template <typename T> struct BodyCoding<std::vector<T>> {
    static JsonValue encode(const std::vector<T>& values) {
        JsonValue array = JsonValue::array();
        array.get_ref<JsonValue::array_t&>().reserve(values.size());
        for (const auto& value : values)
            array.push_back(BodyCoding<T>::encode(value));
        return array;
    }
    static std::vector<T> decode(const JsonValue& value, const std::string& where) {
        const JsonValue& array = JsonObject::arrayValue(value, where);
        std::vector<T> values;
        values.reserve(array.size());
        for (std::size_t i = 0; i < array.size(); ++i)
            values.push_back(BodyCoding<T>::decode(array[i], where + "[" + std::to_string(i) + "]"));
        return values;
    }
};

template <typename T> struct BodyCoding<std::map<std::string, T>> {
    static JsonValue encode(const std::map<std::string, T>& values) {
        JsonValue object = JsonValue::object();
        for (const auto& [key, value] : values)
            object[key] = BodyCoding<T>::encode(value);
        return object;
    }
    static std::map<std::string, T> decode(const JsonValue& value, const std::string& where) {
        if (!value.is_object())
            throw RecordBody::typeMismatch(where, "an object");
        std::map<std::string, T> values;
        for (auto it = value.begin(); it != value.end(); ++it)
            values.emplace(it.key(), BodyCoding<T>::decode(it.value(), where + "." + it.key()));
        return values;
    }
};

template <typename T>
concept DatedBodyValue = requires(const T& value, const JsonValue& json, const std::string& where) {
    { value.json(JsonDateForm::secondsSinceReferenceDate) } -> std::convertible_to<JsonValue>;
    { T::fromJson(json, where, JsonDateForm::secondsSinceReferenceDate) } -> std::convertible_to<T>;
};

template <typename T>
concept PlainBodyValue = requires(const T& value, const JsonValue& json, const std::string& where) {
    { value.json() } -> std::convertible_to<JsonValue>;
    { T::fromJson(json, where) } -> std::convertible_to<T>;
};

template <typename T>
    requires DatedBodyValue<T>
struct BodyCoding<T> {
    static JsonValue encode(const T& value) { return value.json(JsonDateForm::secondsSinceReferenceDate); }
    static T decode(const JsonValue& value, const std::string& where) {
        return T::fromJson(value, where, JsonDateForm::secondsSinceReferenceDate);
    }
};

template <typename T>
    requires(PlainBodyValue<T> && !DatedBodyValue<T>)
struct BodyCoding<T> {
    static JsonValue encode(const T& value) { return value.json(); }
    static T decode(const JsonValue& value, const std::string& where) { return T::fromJson(value, where); }
};

} // namespace corvanel
