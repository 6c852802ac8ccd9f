/*
 * Pins the JSON body form of a media manifest and the arithmetic that splits a file into parts.
 * Whole manifests go through the helpers body and decode, which pass them through RecordBody in
 * each direction, so a round trip checks writer and reader together. Tests about the keys of one
 * file call MediaFile::json directly. The shared constant and helpers hold no changing state, so
 * the tests do not depend on their order.
 */
#include "CorvanelSync/Records/MediaManifest.h"
#include "CorvanelSync/Records/RecordBody.h"

#include <gtest/gtest.h>

using namespace corvanel;

namespace {

const UUID G = *UUID::parse("6A000000-0000-4000-8000-000000000001");

// 32 bytes is the length of a SHA-256 digest. Two different fill values give two unequal digests,
// which is all the comparisons here need.
std::vector<std::uint8_t> digest(std::uint8_t fill) { return std::vector<std::uint8_t>(32, fill); }

std::string body(const MediaManifest& manifest) {
    auto bytes = RecordBody::encode(manifest);
    return {bytes.begin(), bytes.end()};
}

// Lets DecodingError pass through to the caller, which the failure table below relies on.
MediaManifest decode(std::string_view text) {
    return RecordBody::decode<MediaManifest>(std::vector<std::uint8_t>(text.begin(), text.end()));
}

} // namespace

TEST(MediaManifestTest, EmptyManifestHasEmptyTracksAndNoPlayback) {
    // An absent playback is written by leaving the key out, yet an explicit null is read as absent
    // too.
    EXPECT_EQ(body(MediaManifest{}), R"({"tracks":{}})");
    EXPECT_EQ(decode(R"({"tracks":{},"playback":null})"), MediaManifest{});
}

TEST(MediaManifestTest, PartsCoverTheFileInPartSizes) {
    using R = MediaFile::Range;
    const std::int64_t size = MediaFile::partSize;
    EXPECT_EQ(size, 45 * 1024 * 1024);
    EXPECT_EQ(MediaFile::partRanges(size), (std::vector<R>{{0, size}}));
    EXPECT_EQ(MediaFile::partRanges(size + 1), (std::vector<R>{{0, size}, {size, 1}}));
    // Each range is an offset and a length, not a start and an end. With a part size of 47185920,
    // a file of 94371847 bytes gives two full parts and a last one of 7 bytes at offset 94371840.
    EXPECT_EQ(MediaFile::partRanges(2 * size + 7), (std::vector<R>{{0, size}, {size, size}, {2 * size, 7}}));
    // An empty file has no parts at all, rather than one part of length zero.
    EXPECT_EQ(MediaFile::partRanges(0), std::vector<R>{});
}

TEST(MediaManifestTest, RevisionsAndGenerations) {
    MediaPart part{0, 10, digest(1)};
    MediaFile first = MediaFile::track(10, digest(2), {part});
    // The trailing argument is the revision. A track writes that key when it is 2 but leaves it
    // out when none was given.
    MediaFile second = MediaFile::track(10, digest(2), {part}, 2);
    EXPECT_FALSE(first.json().contains("revision"));
    EXPECT_FALSE(first.json().contains("generation"));
    EXPECT_EQ(second.json()["revision"], 2);

    // A file read without a revision is revision 1 wherever revisions are compared.
    MediaFile read = MediaFile::fromJson(first.json(), "file");
    EXPECT_EQ(read, first);
    EXPECT_EQ(read.revisionNumber(), 1);
    EXPECT_EQ(second.revisionNumber(), 2);

    MediaFile playback = MediaFile::playback(10, digest(2), {part}, G, std::nullopt);
    // Unlike a track, a playback file writes its revision even when none was passed, and then as
    // 1. For the same reason a query without a revision and a query for 1 both match it below.
    EXPECT_EQ(playback.json()["revision"], 1);
    EXPECT_EQ(playback.json()["generation"], G.uuidString());
    EXPECT_TRUE(playback.isPlaybackOf(G, std::nullopt));
    EXPECT_TRUE(playback.isPlaybackOf(G, 1));
    EXPECT_FALSE(playback.isPlaybackOf(G, 2));
    // A query without a generation does not match a playback file that has one, even when the
    // revision fits.
    EXPECT_FALSE(playback.isPlaybackOf(std::nullopt, 1));
    EXPECT_FALSE(playback.isPlaybackOf(UUID::random(), 1));
}

TEST(MediaManifestTest, BodyRoundTripAndEquality) {
    MediaPart a{0, 5, digest(1)};
    MediaPart b{5, 3, digest(2)};
    MediaManifest manifest;
    manifest.playback = MediaFile::playback(8, digest(3), {a, b}, G, 4);
    manifest.tracks["system"] = MediaFile::track(8, digest(3), {a, b}, 3);
    manifest.tracks["microphone"] = MediaFile::track(8, digest(3), {a, b});
    EXPECT_EQ(decode(body(manifest)), manifest);
    // The state file's writer keeps no key order; a reader accepts any.
    std::string unsorted = JsonWriter::compact(manifest.json());
    EXPECT_EQ(decode(unsorted), manifest);

    MediaManifest swapped = manifest;
    // Each part keeps its own offset, so the swapped list still describes the same 8 bytes.
    // Equality compares the list in order and therefore fails.
    std::swap(swapped.tracks["system"].parts[0], swapped.tracks["system"].parts[1]);
    EXPECT_NE(swapped, manifest);
    MediaManifest withoutPlayback = manifest;
    withoutPlayback.playback.reset();
    EXPECT_NE(withoutPlayback, manifest);
}

TEST(MediaManifestTest, MissingKeysAndBadDigestsFail) {
    // The quotes belong to the string, so it can be spliced into the JSON texts as a complete
    // value.
    const std::string sha = std::string(R"(")") + "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=" + R"(")";
    // Stops right after the last colon: the user must append a digest and the closing brace.
    const char* partOnly = R"({"offset":0,"size":1,"sha256":)";
    // Each text breaks one rule and is otherwise well formed, so a throw points at the rule named
    // in the case.
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"manifest without tracks", R"({"playback":null})"},
        {"file without size", R"({"tracks":{"system":{"sha256":)" + sha + R"(,"parts":[]}}})"},
        {"file without sha256", R"({"tracks":{"system":{"size":1,"parts":[]}}})"},
        {"file without parts", R"({"tracks":{"system":{"size":1,"sha256":)" + sha + "}}}"},
        {"part without offset", R"({"tracks":{"system":{"size":1,"sha256":)" + sha +
                                    R"(,"parts":[{"size":1,"sha256":)" + sha + "}]}}}"},
        {"digest that is no base64", R"({"tracks":{"system":{"size":1,"sha256":"!!!!","parts":[]}}})"},
        {"revision as text", R"({"tracks":{"system":{"size":1,"sha256":)" + sha + R"(,"parts":[],"revision":"2"}}})"},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(decode(c.text), DecodingError) << c.name;
    }
    // A digest of another length reads; it just never matches downloaded bytes.
    MediaManifest shortDigest = decode(R"({"tracks":{"system":{"size":1,"sha256":"AAE=","parts":[)" +
                                       std::string(partOnly) + sha + "}]}}}");
    // Four base64 characters with one padding sign hold two bytes.
    EXPECT_EQ(shortDigest.tracks.at("system").sha256.size(), 2u);
}
