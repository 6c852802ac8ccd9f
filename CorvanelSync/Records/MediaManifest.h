#pragma once

#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Foundation/UUID.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvanel {

// One stored part of a file: where it lies in the plain file and the SHA-256 of its plain bytes.
struct MediaPart {
    std::int64_t offset = 0;
    std::int64_t size = 0;
    std::vector<std::uint8_t> sha256;

    JsonValue json() const;
    static MediaPart fromJson(const JsonValue& value, const std::string& where);

    bool operator==(const MediaPart&) const = default;
};

// One stored file (a recorded track or the playback file) with its parts in file order. Sizes and
// digests describe the plain bytes, so a device checks what it downloaded after decrypting.
struct MediaFile {
    // The size of every part but the last (45 MiB).
    static constexpr std::int64_t partSize = 47185920;

    std::int64_t size = 0;
    std::vector<std::uint8_t> sha256;
    std::vector<MediaPart> parts;
    std::optional<UUID> generation;       // the playback file's playback generation; absent for tracks
    std::optional<std::int64_t> revision; // absent means revision 1

    struct Range {
        std::int64_t offset = 0;
        std::int64_t size = 0;
        bool operator==(const Range&) const = default;
    };
    // How a file of `fileSize` bytes is cut: parts of `partSize` from offset 0 without gap, the last one
    // holding the rest; none for an empty file.
    static std::vector<Range> partRanges(std::int64_t fileSize, std::int64_t partSize = MediaFile::partSize);

    // The playback file always writes its generation and revision, 1 when the meeting has none.
    static MediaFile playback(std::int64_t size, std::vector<std::uint8_t> sha256, std::vector<MediaPart> parts,
                              const UUID& generation, std::optional<std::int64_t> playbackRevision);
    // A track's first version leaves the revision out; later ones write it.
    static MediaFile track(std::int64_t size, std::vector<std::uint8_t> sha256, std::vector<MediaPart> parts,
                           std::int64_t revision = 1);

    // The revision, an absent one counting as 1, wherever revisions are compared.
    std::int64_t revisionNumber() const { return revision.value_or(1); }
    // The playback entry matches the meeting when generation and revision are the meeting's.
    bool isPlaybackOf(const std::optional<UUID>& playbackGeneration,
                      const std::optional<std::int64_t>& playbackRevision) const;

    JsonValue json() const;
    static MediaFile fromJson(const JsonValue& value, const std::string& where);

    bool operator==(const MediaFile&) const = default;
};

// What of one meeting's audio lies in the cloud: its playback file and its tracks by source.
struct MediaManifest {
    std::optional<MediaFile> playback;
    std::map<std::string, MediaFile> tracks; // "microphone", "system"

    JsonValue json() const;
    // "tracks" is required (it may be empty); "playback" may be absent or null.
    static MediaManifest fromJson(const JsonValue& value, const std::string& where);

    bool operator==(const MediaManifest&) const = default;
};

} // namespace corvanel
