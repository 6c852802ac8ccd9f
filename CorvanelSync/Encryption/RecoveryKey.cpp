/*
 * Converts a recovery key between raw bytes and typed text, and uses those bytes to wrap and
 * unwrap a library key. Typed text passes through the UTF-8 decoder, the whitespace test and the
 * symbol lookup before its 5-bit values are packed into bytes; formatting does the packing in
 * reverse. Wrapping and unwrapping both derive their AES key through wrappingKey, so they agree
 * only when given the same library key identifier.
 */
#include "CorvanelSync/Encryption/RecoveryKey.h"

#include "CorvanelSync/Encryption/SyncCryptoError.h"
#include "Platform/Crypto/Crypto.h"

namespace corvanel {
namespace {

// Decodes one UTF-8 sequence at `position`; -1 for bytes that are not well-formed UTF-8.
char32_t nextCodePoint(std::string_view text, std::size_t& position) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(position);
    std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || position + length > text.size())
        return static_cast<char32_t>(-1);
    // The shifted mask keeps just the payload bits of the lead byte: 0x1F for length 2, 0x0F for
    // 3, 0x07 for 4. The bytes C2 A0 give 2, then (2 << 6) | 0x20 = 0xA0, a no-break space.
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(position + i) & 0xC0) != 0x80)
            return static_cast<char32_t>(-1);
        value = (value << 6) | (byte(position + i) & 0x3F);
    }
    // The smallest value each length may encode, indexed by length. It refuses overlong forms,
    // such as C0 AD for a hyphen (0x2D).
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return static_cast<char32_t>(-1);
    position += length;
    return value;
}

// The Unicode White_Space characters: a key pasted from a document or a message may carry no-break
// or thin spaces and line separators between its groups.
bool isWhitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

int symbolValue(char32_t c) {
    if (c >= 'a' && c <= 'z')
        c = c - 'a' + 'A';
    if (c == 'O')
        c = '0';
    else if (c == 'I' || c == 'L')
        c = '1';
    // Must come before the cast to char, which could turn a wider code point into a symbol: U+0141
    // would narrow to 'A'.
    if (c >= 0x80)
        return -1;
    auto position = RecoveryKey::alphabet.find(static_cast<char>(c));
    return position == std::string_view::npos ? -1 : static_cast<int>(position);
}

std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

RecoveryKey RecoveryKey::generate() {
    return RecoveryKey(platform::Crypto::randomBytes(byteCount));
}

std::optional<RecoveryKey> RecoveryKey::parse(std::string_view text) {
    platform::SecureBytes bytes;
    // One byte of slack, because the size check in the loop runs after the byte that exceeds the
    // limit was added.
    bytes.reserve(byteCount + 1);
    std::uint32_t pending = 0;
    int pendingBits = 0;
    for (std::size_t position = 0; position < text.size();) {
        char32_t c = nextCodePoint(text, position);
        if (c == static_cast<char32_t>(-1))
            return std::nullopt;
        if (c == '-' || isWhitespace(c))
            continue;
        int value = symbolValue(c);
        if (value < 0)
            return std::nullopt;
        // At most 7 bits are left from the symbols before, so this never holds more than 12. After
        // "ZZ" (31, 31) it holds 10 bits, gives out 0xFF and keeps 2.
        pending = (pending << 5) | static_cast<std::uint32_t>(value);
        pendingBits += 5;
        if (pendingBits >= 8) {
            pendingBits -= 8;
            bytes.push_back(static_cast<std::uint8_t>(pending >> pendingBits));
            pending &= (1u << pendingBits) - 1;
        }
        // More symbols than a key holds: stop before growing further on a long paste.
        if (bytes.size() > byteCount)
            return std::nullopt;
    }
    // 32 symbols are 160 bits, exactly 20 bytes. 33 symbols also give 20 bytes but leave 5 bits
    // pending; 31 give 19 bytes and 3 bits.
    if (bytes.size() != byteCount || pendingBits != 0)
        return std::nullopt;
    return RecoveryKey(bytes);
}

platform::SecureString RecoveryKey::formatted() const {
    platform::SecureString text;
    std::size_t symbols = bytes_.size() * 8 / 5;
    text.reserve(symbols + symbols / 4);
    std::uint32_t pending = 0;
    int pendingBits = 0;
    std::size_t emitted = 0;
    for (auto byte : bytes_) {
        pending = (pending << 8) | byte;
        pendingBits += 8;
        while (pendingBits >= 5) {
            pendingBits -= 5;
            // Written before the symbol that opens a new group, so no hyphen trails the last one.
            if (emitted > 0 && emitted % 4 == 0)
                text += '-';
            text += alphabet[(pending >> pendingBits) & 31];
            ++emitted;
            pending &= (1u << pendingBits) - 1;
        }
    }
    return text;
}

platform::SecureBytes RecoveryKey::wrappingKey(const UUID& libraryKeyID) const {
    return platform::Crypto::hkdfSha256(bytes_, asBytes(wrappingSalt), libraryKeyID.bytes(),
                                        platform::Crypto::aes256KeySize);
}

std::vector<std::uint8_t> RecoveryKey::wrap(const LibraryKey& key) const {
    return platform::Crypto::aesKeyWrap(wrappingKey(key.id()), key.rawRepresentation());
}

LibraryKey RecoveryKey::unwrap(std::span<const std::uint8_t> wrapped, const UUID& id) const {
    auto unwrapped = platform::Crypto::aesKeyUnwrap(wrappingKey(id), wrapped);
    // The size is tested as well, since a value of another length can be wrapped and unwrapped
    // just as correctly.
    if (!unwrapped || unwrapped->size() != LibraryKey::byteCount)
        throw SyncCryptoError::wrongRecoveryKey();
    return LibraryKey(id, *unwrapped);
}

} // namespace corvanel
