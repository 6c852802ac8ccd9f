#pragma once

#include "CorvanelCore/Foundation/Json.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include <simdjson.h>

// Only the sources of corvanel_core include this (and so simdjson).
//
// A fast road for the large documents read by the thousand (transcripts and their record bodies), beside the
// full decoder of Json.h. The readers here never make an error of their own: whatever they do not take exactly as
// the full decoder would (bytes simdjson refuses, a repeated member, a null or a value of another type where a
// value is required) they give up on, and the caller decodes the bytes the full way, which gives the value or
// the exact DecodingError.
namespace corvanel::fastjson {

using Element = simdjson::dom::element;
using Object = simdjson::dom::object;

namespace detail {
using RootReader = bool (*)(Element root, void* context);
bool readRoot(std::string_view bytes, RootReader read, void* context);
} // namespace detail

// Parses `bytes` on this thread's parser and hands `read` the root, which lives until `read` returns. False when
// simdjson refuses the bytes or `read` gives up.
template <typename Read> bool readRoot(std::string_view bytes, Read&& read) {
    using Function = std::remove_reference_t<Read>;
    return detail::readRoot(
        bytes, [](Element root, void* context) -> bool { return (*static_cast<Function*>(context))(root); },
        &read);
}

// The members of `object` under `keys`, each found at most once: false when one of them repeats, which the full
// decoder would read as its last. Other members are passed over, as the full decoder ignores them.
inline bool members(Object object, std::span<const std::string_view> keys, std::span<std::optional<Element>> found) {
    for (const simdjson::dom::key_value_pair& member : object) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (member.key == keys[i]) {
                if (found[i])
                    return false;
                found[i] = member.value;
                break;
            }
        }
    }
    return true;
}

// The value the full decoder's parse gives for the same text; none when an object repeats a key.
std::optional<JsonValue> jsonValue(Element element);

// A JSON number as a double, as `JsonObject::number` reads it; none for any other type.
inline std::optional<double> number(Element element) {
    switch (element.type()) {
    case simdjson::dom::element_type::INT64:
        return static_cast<double>(element.get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64:
        return static_cast<double>(element.get_uint64().value_unsafe());
    case simdjson::dom::element_type::DOUBLE:
        return element.get_double().value_unsafe();
    default:
        return std::nullopt;
    }
}

inline std::optional<std::string_view> string(Element element) {
    if (element.type() != simdjson::dom::element_type::STRING)
        return std::nullopt;
    return element.get_string().value_unsafe();
}

} // namespace corvanel::fastjson
