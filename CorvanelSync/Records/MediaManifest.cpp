/*
 * Cuts a file into the parts it is stored in, builds entries for playback files and tracks, and
 * converts a meeting's media manifest to and from JSON. The conversions nest, a manifest holding
 * files and a file holding parts, with `RecordBody` carrying the fields by key. A key changed in a
 * `json` has to change in its `fromJson` too, or written bodies no longer read back.
 */
#include "CorvanelSync/Records/MediaManifest.h"

#include "CorvanelSync/Records/RecordBody.h"

#include <algorithm>

namespace corvanel {

JsonValue MediaPart::json() const {
    JsonValue value = JsonValue::object();
    RecordBody::put(value, "offset", offset);
    RecordBody::put(value, "size", size);
    RecordBody::put(value, "sha256", sha256);
    return value;
}

MediaPart MediaPart::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object = RecordBody::object(value, where);
    // The braces fill the struct by position; offset and size share a type, so swapping them would
    // still compile.
    return MediaPart{RecordBody::get<std::int64_t>(object, "offset"), RecordBody::get<std::int64_t>(object, "size"),
                     RecordBody::get<std::vector<std::uint8_t>>(object, "sha256")};
}

// Each range starts where the one before it ended. With the default part size, 100000000 bytes
// give 47185920 at offset 0, 47185920 at 47185920 and the remaining 5628160 at 94371840.
std::vector<MediaFile::Range> MediaFile::partRanges(std::int64_t fileSize, std::int64_t partSize) {
    std::vector<Range> ranges;
    // A part size of zero would leave the offset where it is, and the loop below would never end.
    if (partSize <= 0)
        return ranges;
    for (std::int64_t offset = 0; offset < fileSize;) {
        std::int64_t size = std::min(partSize, fileSize - offset);
        ranges.push_back({offset, size});
        offset += size;
    }
    return ranges;
}

MediaFile MediaFile::playback(std::int64_t size, std::vector<std::uint8_t> sha256, std::vector<MediaPart> parts,
                              const UUID& generation, std::optional<std::int64_t> playbackRevision) {
    return MediaFile{size, std::move(sha256), std::move(parts), generation, playbackRevision.value_or(1)};
}

MediaFile MediaFile::track(std::int64_t size, std::vector<std::uint8_t> sha256, std::vector<MediaPart> parts,
                           std::int64_t revision) {
    // Equality compares the optional itself, so a stored 1 would make this entry unequal to one
    // that leaves the revision out.
    return MediaFile{size, std::move(sha256), std::move(parts), std::nullopt,
                     revision == 1 ? std::nullopt : std::optional(revision)};
}

bool MediaFile::isPlaybackOf(const std::optional<UUID>& playbackGeneration,
                             const std::optional<std::int64_t>& playbackRevision) const {
    // An entry without a revision matches a meeting at revision 1 or none, but not one at 2.
    return generation == playbackGeneration && revisionNumber() == playbackRevision.value_or(1);
}

JsonValue MediaFile::json() const {
    JsonValue value = JsonValue::object();
    RecordBody::put(value, "size", size);
    RecordBody::put(value, "sha256", sha256);
    RecordBody::put(value, "parts", parts);
    RecordBody::put(value, "generation", generation);
    RecordBody::put(value, "revision", revision);
    return value;
}

MediaFile MediaFile::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object = RecordBody::object(value, where);
    return MediaFile{RecordBody::get<std::int64_t>(object, "size"),
                     RecordBody::get<std::vector<std::uint8_t>>(object, "sha256"),
                     RecordBody::get<std::vector<MediaPart>>(object, "parts"),
                     RecordBody::get<std::optional<UUID>>(object, "generation"),
                     RecordBody::get<std::optional<std::int64_t>>(object, "revision")};
}

JsonValue MediaManifest::json() const {
    JsonValue value = JsonValue::object();
    RecordBody::put(value, "playback", playback);
    RecordBody::put(value, "tracks", tracks);
    return value;
}

MediaManifest MediaManifest::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object = RecordBody::object(value, where);
    return MediaManifest{RecordBody::get<std::optional<MediaFile>>(object, "playback"),
                         RecordBody::get<std::map<std::string, MediaFile>>(object, "tracks")};
}

} // namespace corvanel
