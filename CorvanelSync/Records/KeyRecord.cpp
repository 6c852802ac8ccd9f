/*
 * Codes the key record as a JSON object and back. The verifier and the wrapped key pass through as
 * bytes: nothing here wraps, unwraps or compares a key.
 */
#include "CorvanelSync/Records/KeyRecord.h"

#include <utility>

namespace corvanel {

KeyRecord::KeyRecord(UUID keyID, std::vector<std::uint8_t> verifier,
                     std::vector<std::uint8_t> recoveryWrapped, Date created)
    : keyID(keyID), verifier(std::move(verifier)), recoveryWrapped(std::move(recoveryWrapped)),
      created(created) {}

JsonValue KeyRecord::json() const {
    JsonValue value = JsonValue::object();
    RecordBody::put(value, "schema", schema);
    RecordBody::put(value, "keyID", keyID);
    RecordBody::put(value, "verifier", verifier);
    RecordBody::put(value, "recoveryWrapped", recoveryWrapped);
    RecordBody::put(value, "created", created);
    return value;
}

KeyRecord KeyRecord::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object = RecordBody::object(value, where);
    // A key that is absent fails the whole read, so no half-filled record reaches the caller.
    KeyRecord record(RecordBody::get<UUID>(object, "keyID"),
                     RecordBody::get<std::vector<std::uint8_t>>(object, "verifier"),
                     RecordBody::get<std::vector<std::uint8_t>>(object, "recoveryWrapped"),
                     RecordBody::get<Date>(object, "created"));
    // Replaces the default the constructor left, so that writing the record again repeats the
    // schema it was read with.
    record.schema = RecordBody::schema(object);
    return record;
}

} // namespace corvanel
