// Sealed record bodies and encrypted files, opened under one library key and one record name. Nothing but
// what was sealed or encrypted under them opens: a changed, cut or lengthened input is refused with the
// crypto layer's own error. The seeds are made here with fixed "random" bytes, so the target knows them.

#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelSync/Encryption/EncryptedFile.h"
#include "CorvanelSync/Encryption/LibraryKey.h"
#include "CorvanelSync/Encryption/SealedPayload.h"
#include "CorvanelSync/Encryption/SyncCryptoError.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <iterator>

using namespace corvanel;

namespace {

constexpr std::string_view context = "meeting.5E1F5E1F-0000-4000-8000-00000000000A";

const LibraryKey& key() {
    static const LibraryKey key(*UUID::parse("3F2A9C4E-7B1D-4E8A-9F6C-2D5B8E1A4C7F"),
                                std::vector<std::uint8_t>(LibraryKey::byteCount, 0x5A));
    return key;
}

platform::SecureBytes fixedRandom(std::size_t count) {
    platform::SecureBytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return bytes;
}

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Sealed bodies and encrypted files of a few sizes: empty, one byte, across a chunk boundary.
const std::vector<std::vector<std::uint8_t>>& made() {
    static const std::vector<std::vector<std::uint8_t>> inputs = [] {
        std::vector<std::vector<std::uint8_t>> all;
        for (std::size_t size : {0u, 1u, 200u, 1024u, 2500u}) {
            std::vector<std::uint8_t> plain(size);
            for (std::size_t i = 0; i < size; ++i)
                plain[i] = static_cast<std::uint8_t>(i);
            all.push_back(SealedPayload::seal(plain, key(), context, fixedRandom));
            const auto source = fuzz::scratchFolder() / "plain";
            const auto encrypted = fuzz::scratchFolder() / "encrypted";
            fuzz::writeSeed(fuzz::scratchFolder(), "plain", plain);
            EncryptedFile::encrypt(source, std::nullopt, encrypted, key(), context, EncryptedFile::minimumChunkSize,
                                   fixedRandom);
            all.push_back(fileBytes(encrypted));
        }
        return all;
    }();
    return inputs;
}

void writeSeeds(const std::filesystem::path& folder) {
    std::size_t index = 0;
    for (const auto& input : made())
        fuzz::writeSeed(folder, "made-" + std::to_string(index++), input);
}

} // namespace

CORVANEL_FUZZ_SEEDS(writeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> input(data, data + size);
    const auto& known = made();
    const bool isMade = std::find(known.begin(), known.end(), input) != known.end();
    try {
        SealedPayload::keyID(input);
        SealedPayload::open(input, key(), context);
        fuzz::require(isMade, "a sealed body that was never sealed opens");
    } catch (const SyncCryptoError&) {
    }
    const auto path = fuzz::scratchFolder() / "input";
    fuzz::writeSeed(fuzz::scratchFolder(), "input", input);
    try {
        EncryptedFile::keyID(path);
        EncryptedFile::decryptChunks(path, key(), context, [](std::span<const std::uint8_t>) {});
        fuzz::require(isMade, "an encrypted file that was never encrypted opens");
    } catch (const SyncCryptoError&) {
    } catch (const FileError&) {
    }
    return 0;
}
