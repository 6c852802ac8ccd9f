#include "CorvanelCore/Foundation/FastJson.h"

#include <cstdint>

namespace corvanel::fastjson {

namespace detail {

bool readRoot(std::string_view bytes, RootReader read, void* context) {
    // A parser keeps its buffers at the size of the largest document it has read: one a thread spares the
    // allocations (and the page faults) of each transcript. A document far larger than a transcript gets a
    // parser of its own, so that no thread holds on to its size; so does a read started inside another's.
    constexpr std::size_t largestKept = std::size_t{8} << 20;
    thread_local simdjson::dom::parser shared;
    thread_local bool sharedInUse = false;
    std::optional<simdjson::dom::parser> own;
    simdjson::dom::parser* parser = &shared;
    if (sharedInUse || bytes.size() > largestKept)
        parser = &own.emplace();
    struct Use {
        bool taken;
        explicit Use(bool take) : taken(take) {
            if (taken)
                sharedInUse = true;
        }
        ~Use() {
            if (taken)
                sharedInUse = false;
        }
    } use(parser == &shared);
    // The bytes are copied into the parser's own padded buffer, kept between documents: simdjson reads past
    // the end of its input, and a view tells nothing of the room after it.
    Element root;
    if (parser->parse(bytes.data(), bytes.size(), true).get(root) != simdjson::SUCCESS)
        return false;
    return read(root, context);
}

} // namespace detail

std::optional<JsonValue> jsonValue(Element element) {
    using Type = simdjson::dom::element_type;
    switch (element.type()) {
    case Type::OBJECT: {
        JsonValue value = JsonValue::object();
        auto& members = value.get_ref<JsonValue::object_t&>();
        const Object object = element.get_object().value_unsafe();
        for (const simdjson::dom::key_value_pair& member : object) {
            std::optional<JsonValue> converted = jsonValue(member.value);
            if (!converted || !members.emplace(std::string(member.key), std::move(*converted)).second)
                return std::nullopt;
        }
        return value;
    }
    case Type::ARRAY: {
        JsonValue value = JsonValue::array();
        const simdjson::dom::array array = element.get_array().value_unsafe();
        for (Element item : array) {
            std::optional<JsonValue> converted = jsonValue(item);
            if (!converted)
                return std::nullopt;
            value.push_back(std::move(*converted));
        }
        return value;
    }
    case Type::INT64: {
        // The full parser holds a number without a minus sign as unsigned.
        const std::int64_t number = element.get_int64().value_unsafe();
        return number >= 0 ? JsonValue(static_cast<std::uint64_t>(number)) : JsonValue(number);
    }
    case Type::UINT64:
        return JsonValue(element.get_uint64().value_unsafe());
    case Type::DOUBLE:
        return JsonValue(element.get_double().value_unsafe());
    case Type::STRING:
        return JsonValue(std::string(element.get_string().value_unsafe()));
    case Type::BOOL:
        return JsonValue(element.get_bool().value_unsafe());
    case Type::NULL_VALUE:
        return JsonValue(nullptr);
    }
    return std::nullopt;
}

} // namespace corvanel::fastjson
