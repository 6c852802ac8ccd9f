#include "CorvanelSync/Records/WordRecord.h"

#include <utility>

namespace corvanel {

WordRecord::WordRecord(std::string text, Date added, Clocked<bool> removed)
    : text(std::move(text)), added(added), removed(std::move(removed)) {}

WordRecord WordRecord::merge(const std::optional<WordRecord>& agreed, const WordRecord& local,
                             const WordRecord& remote) {
    WordRecord merged = remote;
    merged.removed = Clocked<bool>::merge(agreed ? std::optional(agreed->removed) : std::nullopt,
                                          local.removed, remote.removed);
    return merged;
}

std::optional<Vocabulary::Word> WordRecord::word(const UUID& id) const {
    if (removed.value)
        return std::nullopt;
    return Vocabulary::Word{id, text, added};
}

JsonValue WordRecord::json() const {
    JsonValue value = JsonValue::object();
    RecordBody::put(value, "schema", schema);
    RecordBody::put(value, "text", text);
    RecordBody::put(value, "added", added);
    RecordBody::put(value, "removed", removed);
    return value;
}

WordRecord WordRecord::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object = RecordBody::object(value, where);
    WordRecord record(RecordBody::get<std::string>(object, "text"), RecordBody::get<Date>(object, "added"),
                      RecordBody::get<Clocked<bool>>(object, "removed"));
    record.schema = RecordBody::schema(object);
    return record;
}

} // namespace corvanel
