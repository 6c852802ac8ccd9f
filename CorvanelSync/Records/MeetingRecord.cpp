/*
 * Merges two copies of a meeting record against the last agreed one and converts records to and
 * from JSON. `merge` settles facts, title, deletion and each speaker name separately through
 * `Clocked::merge`, so a new title on one side does not decide the deletion on the other. Facts
 * pass through `mergeFacts` first, which handles competing transcript generations.
 */
#include "CorvanelSync/Records/MeetingRecord.h"

namespace corvanel {

MeetingRecord::MeetingRecord(Clocked<MeetingFacts> facts, Clocked<std::string> title,
                             std::map<std::string, Clocked<SpeakerName>> speakerNames,
                             Clocked<std::optional<Date>> deleted, bool isTombstone)
    : facts(std::move(facts)), title(std::move(title)), speakerNames(std::move(speakerNames)),
      deleted(std::move(deleted)), isTombstone(isTombstone) {}

Clocked<MeetingFacts> MeetingRecord::mergeFacts(const std::optional<Clocked<MeetingFacts>>& agreed,
                                                const Clocked<MeetingFacts>& local,
                                                const Clocked<MeetingFacts>& remote) {
    if (agreed) {
        const std::optional<UUID>& base = agreed->value.generation;
        const std::optional<UUID>& ours = local.value.generation;
        const std::optional<UUID>& theirs = remote.value.generation;
        // With an agreed generation A, local B and remote C take the remote facts, whatever the
        // stamps say. Local B with remote A, or B on both sides, goes to the ordinary merge. An
        // absent generation counts as a value of its own here, so agreed none, local B and remote
        // C also conflict.
        if (ours != base && theirs != base && ours != theirs)
            return remote;
    }
    return Clocked<MeetingFacts>::merge(agreed, local, remote);
}

MeetingRecord MeetingRecord::merge(const std::optional<MeetingRecord>& agreed, const MeetingRecord& local,
                                   const MeetingRecord& remote) {
    // Starting from the local copy keeps its schema number and the speaker names the remote side
    // lacks; the loop below only has to visit the remote ones.
    MeetingRecord merged = local;
    merged.facts =
        mergeFacts(agreed ? std::optional(agreed->facts) : std::nullopt, local.facts, remote.facts);
    merged.title = Clocked<std::string>::merge(agreed ? std::optional(agreed->title) : std::nullopt,
                                               local.title, remote.title);
    merged.deleted = Clocked<std::optional<Date>>::merge(
        agreed ? std::optional(agreed->deleted) : std::nullopt, local.deleted, remote.deleted);
    merged.isTombstone = local.isTombstone || remote.isTombstone;
    for (const auto& [key, entry] : remote.speakerNames) {
        auto mine = merged.speakerNames.find(key);
        if (mine == merged.speakerNames.end()) {
            merged.speakerNames.emplace(key, entry);
            continue;
        }
        // Stays empty when the agreed copy lacks this key, as when both sides named the same
        // speaker since; the two names then merge without a base.
        std::optional<Clocked<SpeakerName>> base;
        if (agreed) {
            if (auto found = agreed->speakerNames.find(key); found != agreed->speakerNames.end())
                base = found->second;
        }
        mine->second = Clocked<SpeakerName>::merge(base, mine->second, entry);
    }
    return merged;
}

JsonValue MeetingRecord::json() const {
    JsonValue value = JsonValue::object();
    RecordBody::put(value, "schema", schema);
    RecordBody::put(value, "facts", facts);
    RecordBody::put(value, "title", title);
    RecordBody::put(value, "speakerNames", speakerNames);
    RecordBody::put(value, "deleted", deleted);
    RecordBody::put(value, "isTombstone", isTombstone);
    return value;
}

MeetingRecord MeetingRecord::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object = RecordBody::object(value, where);
    MeetingRecord record(RecordBody::get<Clocked<MeetingFacts>>(object, "facts"),
                         RecordBody::get<Clocked<std::string>>(object, "title"),
                         RecordBody::get<std::map<std::string, Clocked<SpeakerName>>>(object, "speakerNames"),
                         RecordBody::get<Clocked<std::optional<Date>>>(object, "deleted"),
                         RecordBody::get<bool>(object, "isTombstone"));
    // The constructor leaves the schema at this build's own version, so the number read from the
    // body is set afterwards and is written back unchanged.
    record.schema = RecordBody::schema(object);
    return record;
}

} // namespace corvanel
