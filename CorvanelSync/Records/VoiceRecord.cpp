#include "CorvanelSync/Records/VoiceRecord.h"

#include <algorithm>

namespace corvanel {
namespace {

template <typename T>
std::optional<T> field(const std::optional<VoiceRecord>& record, T VoiceRecord::*member) {
    return record ? std::optional<T>((*record).*member) : std::nullopt;
}

} // namespace

std::string VoiceRecord::sampleKey(const RememberedVoice::Sample& sample) {
    return sample.meetingID.uuidString() + "/" + sample.speaker.rawValue;
}

VoiceRecord VoiceRecord::merge(const std::optional<VoiceRecord>& agreed, const VoiceRecord& local,
                               const VoiceRecord& remote) {
    VoiceRecord merged = local;
    merged.name = Clocked<std::string>::merge(field(agreed, &VoiceRecord::name), local.name, remote.name);
    merged.aliases = Clocked<std::vector<std::string>>::merge(field(agreed, &VoiceRecord::aliases),
                                                              local.aliases, remote.aliases);
    merged.renamed = Clocked<std::optional<Date>>::merge(field(agreed, &VoiceRecord::renamed), local.renamed,
                                                         remote.renamed);
    merged.forgotten =
        Clocked<bool>::merge(field(agreed, &VoiceRecord::forgotten), local.forgotten, remote.forgotten);
    using Entry = Clocked<std::optional<RememberedVoice::Sample>>;
    for (const auto& [key, entry] : remote.samples) {
        auto mine = merged.samples.find(key);
        if (mine == merged.samples.end()) {
            merged.samples.emplace(key, entry);
            continue;
        }
        std::optional<Entry> base;
        if (agreed) {
            if (auto found = agreed->samples.find(key); found != agreed->samples.end())
                base = found->second;
        }
        mine->second = Entry::merge(base, mine->second, entry);
    }
    return merged;
}

std::optional<RememberedVoice> VoiceRecord::rememberedVoice(const UUID& id) const {
    if (forgotten.value)
        return std::nullopt;
    RememberedVoice voice{.id = id, .name = name.value, .aliases = aliases.value, .renamed = renamed.value};
    for (const auto& [key, entry] : samples) {
        if (entry.value)
            voice.samples.push_back(*entry.value);
    }
    std::stable_sort(
        voice.samples.begin(), voice.samples.end(),
        [](const RememberedVoice::Sample& a, const RememberedVoice::Sample& b) { return a.added < b.added; });
    if (!voice.isKept())
        return std::nullopt;
    return voice;
}

JsonValue VoiceRecord::json() const {
    JsonValue value = JsonValue::object();
    RecordBody::put(value, "schema", schema);
    RecordBody::put(value, "name", name);
    RecordBody::put(value, "aliases", aliases);
    RecordBody::put(value, "renamed", renamed);
    RecordBody::put(value, "samples", samples);
    RecordBody::put(value, "forgotten", forgotten);
    return value;
}

VoiceRecord VoiceRecord::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object = RecordBody::object(value, where);
    VoiceRecord record;
    record.schema = RecordBody::schema(object);
    record.name = RecordBody::get<Clocked<std::string>>(object, "name");
    record.aliases = RecordBody::get<Clocked<std::vector<std::string>>>(object, "aliases");
    record.renamed = RecordBody::get<Clocked<std::optional<Date>>>(object, "renamed");
    record.samples = RecordBody::get<std::map<std::string, Clocked<std::optional<RememberedVoice::Sample>>>>(
        object, "samples");
    record.forgotten = RecordBody::get<Clocked<bool>>(object, "forgotten");
    return record;
}

} // namespace corvanel
