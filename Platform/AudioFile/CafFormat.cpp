/*
 * Converts between structs or integers and the bytes that a CAF file holds for its description,
 * FLAC cookie and packet sizes. Fixed-width numbers pass through `appendBigEndian` and
 * `readBigEndian`, which work by shifts, so the result does not depend on the machine's byte
 * order. The encoders and decoders come in pairs that must agree on every offset. A decoder
 * answers none for input that is too short. No state is kept between calls.
 */
#include "Platform/AudioFile/CafFormat.h"

#include <bit>
#include <cstring>

namespace corvanel::platform::caf {

// Writes the lowest `bytes` bytes of the value, highest first, and drops whatever lies above them.
// For 0x1234 in 3 bytes the shifts are 16, 8 and 0, which gives 00 12 34.
void appendBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Meant for at most eight bytes, as more would shift the first ones out of the result. 00 10 00
// gives 4096, and an empty span gives 0.
std::uint64_t readBigEndian(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (std::uint8_t byte : bytes)
        value = (value << 8) | byte;
    return value;
}

std::vector<std::uint8_t> encodeDescription(const Description& d) {
    std::vector<std::uint8_t> out;
    out.reserve(descSize);
    // The bit pattern of the double is stored, not its value converted to an integer: 44100.0
    // becomes 40 E5 88 80 00 00 00 00.
    appendBigEndian(out, std::bit_cast<std::uint64_t>(d.sampleRate), 8);
    out.insert(out.end(), d.formatID.begin(), d.formatID.end());
    appendBigEndian(out, d.formatFlags, 4);
    appendBigEndian(out, d.bytesPerPacket, 4);
    appendBigEndian(out, d.framesPerPacket, 4);
    appendBigEndian(out, d.channelsPerFrame, 4);
    appendBigEndian(out, d.bitsPerChannel, 4);
    return out;
}

std::optional<Description> decodeDescription(std::span<const std::uint8_t> bytes) {
    // Bytes beyond the 32 are ignored. The fixed offsets below follow the order in which
    // `encodeDescription` appends the fields, so a change to one needs the same change in the
    // other.
    if (bytes.size() < descSize)
        return std::nullopt;
    Description d;
    d.sampleRate = std::bit_cast<double>(readBigEndian(bytes.subspan(0, 8)));
    std::memcpy(d.formatID.data(), bytes.data() + 8, 4);
    d.formatFlags = static_cast<std::uint32_t>(readBigEndian(bytes.subspan(12, 4)));
    d.bytesPerPacket = static_cast<std::uint32_t>(readBigEndian(bytes.subspan(16, 4)));
    d.framesPerPacket = static_cast<std::uint32_t>(readBigEndian(bytes.subspan(20, 4)));
    d.channelsPerFrame = static_cast<std::uint32_t>(readBigEndian(bytes.subspan(24, 4)));
    d.bitsPerChannel = static_cast<std::uint32_t>(readBigEndian(bytes.subspan(28, 4)));
    return d;
}

std::array<std::uint8_t, flacStreamInfoSize> packStreamInfo(const FlacStreamInfo& info) {
    std::vector<std::uint8_t> out;
    appendBigEndian(out, info.minBlockSize, 2);
    appendBigEndian(out, info.maxBlockSize, 2);
    appendBigEndian(out, info.minFrameSize, 3);
    appendBigEndian(out, info.maxFrameSize, 3);
    // 20 bits of rate, 3 of channels - 1, 5 of bits per sample - 1, 36 of total samples.
    std::uint64_t packed = (static_cast<std::uint64_t>(info.sampleRate & 0xFFFFF) << 44) |
                           (static_cast<std::uint64_t>((info.channels - 1) & 0x7) << 41) |
                           (static_cast<std::uint64_t>((info.bitsPerSample - 1) & 0x1F) << 36) |
                           (info.totalSamples & 0xFFFFFFFFFULL);
    // The widths 20 + 3 + 5 + 36 fill the 64 bits exactly, and the masks keep a field from
    // spilling into its neighbour. 48000 Hz, one channel, 16 bits and no samples give 0B B8 00 F0
    // 00 00 00 00.
    appendBigEndian(out, packed, 8);
    out.insert(out.end(), info.md5.begin(), info.md5.end());
    std::array<std::uint8_t, flacStreamInfoSize> block{};
    // The pieces add up to the block size: 2 + 2 + 3 + 3 + 8 + 16 = 34.
    std::memcpy(block.data(), out.data(), flacStreamInfoSize);
    return block;
}

std::vector<std::uint8_t> flacCookie(const FlacStreamInfo& info) {
    std::vector<std::uint8_t> out;
    // The box size counts itself: 4 size, 4 type, 4 version and flags, 4 block header and 34
    // stream info make 50.
    appendBigEndian(out, flacCookieSize, 4);
    out.insert(out.end(), {'d', 'f', 'L', 'a'});
    appendBigEndian(out, 0, 4); // box version and flags
    out.push_back(0x80);        // the last metadata block, of type 0 (stream info)
    appendBigEndian(out, flacStreamInfoSize, 3);
    auto block = packStreamInfo(info);
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

std::optional<std::array<std::uint8_t, flacStreamInfoSize>>
streamInfoOfCookie(std::span<const std::uint8_t> cookie) {
    // The length is tested first, so that the fixed offsets read below, up to byte 50, lie inside
    // the cookie.
    if (cookie.size() < flacCookieSize || std::memcmp(cookie.data() + 4, "dfLa", 4) != 0)
        return std::nullopt;
    std::span<const std::uint8_t> header = cookie.subspan(12, 4);
    // The mask removes the last-block flag, so a cookie passes whether or not it marks this block
    // as the last.
    if ((header[0] & 0x7F) != 0 || readBigEndian(header.subspan(1, 3)) != flacStreamInfoSize)
        return std::nullopt;
    std::array<std::uint8_t, flacStreamInfoSize> block{};
    std::memcpy(block.data(), cookie.data() + 16, flacStreamInfoSize);
    return block;
}

void appendVariableLength(std::vector<std::uint8_t>& out, std::uint64_t value) {
    // Ten groups of 7 bits have room for 70, enough for any 64-bit value.
    std::uint8_t groups[10];
    int count = 0;
    // Groups are gathered lowest first and written in reverse. 300 splits into 2C and 02 and is
    // written as 82 2C; zero still takes one byte, because the loop body runs before its test.
    do {
        groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1)
        out.push_back(groups[--count] | 0x80);
    out.push_back(groups[0]);
}

std::optional<std::uint64_t> readVariableLength(std::span<const std::uint8_t> bytes, std::size_t& offset) {
    std::uint64_t value = 0;
    // No encoded 64-bit value is longer than ten bytes, so a longer run of set top bits ends in
    // none. `offset` has then already moved past the bytes read.
    for (int i = 0; i < 10; ++i) {
        if (offset >= bytes.size())
            return std::nullopt;
        std::uint8_t byte = bytes[offset++];
        value = (value << 7) | (byte & 0x7F);
        if (!(byte & 0x80))
            return value;
    }
    return std::nullopt;
}

} // namespace corvanel::platform::caf
