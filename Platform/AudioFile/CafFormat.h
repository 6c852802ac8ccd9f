#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvanel::platform::caf {

// The pieces of the Core Audio Format that our FLAC track files use. Every number in a CAF file is
// big-endian. A file is the header "caff", version 1, flags 0, followed by chunks, each a four-character
// type and a signed 64-bit size.

constexpr std::size_t fileHeaderSize = 8;
constexpr std::size_t chunkHeaderSize = 12;
constexpr std::size_t descSize = 32;
// The edit count that opens the data chunk.
constexpr std::size_t dataPrefixSize = 4;
// Valid frames, priming and remainder frames and the packet count that open the packet table.
constexpr std::size_t packetTableHeaderSize = 24;
constexpr std::size_t flacStreamInfoSize = 34;
// The magic cookie of FLAC: an mp4 "dfLa" full box holding one metadata block, the stream info.
constexpr std::size_t flacCookieSize = 8 + 4 + 4 + flacStreamInfoSize;

// The stream description ("desc").
struct Description {
    double sampleRate = 0;
    std::array<char, 4> formatID{};
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
};

// The FLAC stream info block, unpacked.
struct FlacStreamInfo {
    std::uint32_t minBlockSize = 0;
    std::uint32_t maxBlockSize = 0;
    std::uint32_t minFrameSize = 0;
    std::uint32_t maxFrameSize = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t channels = 0;
    std::uint32_t bitsPerSample = 0;
    std::uint64_t totalSamples = 0;
    std::array<std::uint8_t, 16> md5{};
};

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes);
std::uint64_t readBigEndian(std::span<const std::uint8_t> bytes);

std::vector<std::uint8_t> encodeDescription(const Description& description);
std::optional<Description> decodeDescription(std::span<const std::uint8_t> bytes);

// The packed 34-byte block, as a FLAC stream carries it after "fLaC" and a block header.
std::array<std::uint8_t, flacStreamInfoSize> packStreamInfo(const FlacStreamInfo& info);
std::vector<std::uint8_t> flacCookie(const FlacStreamInfo& info);
// The packed stream info of a cookie, or none when the cookie is not a FLAC one.
std::optional<std::array<std::uint8_t, flacStreamInfoSize>>
streamInfoOfCookie(std::span<const std::uint8_t> cookie);

// Packet sizes in the table are variable-length integers: 7 bits a byte, most significant first, the top
// bit set on every byte but the last.
void appendVariableLength(std::vector<std::uint8_t>& out, std::uint64_t value);
// Reads one integer at `offset` and advances it; none when the bytes end inside it or it overflows.
std::optional<std::uint64_t> readVariableLength(std::span<const std::uint8_t> bytes, std::size_t& offset);

} // namespace corvanel::platform::caf
