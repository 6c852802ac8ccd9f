#pragma once

#include "Platform/Crypto/SecureBytes.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvanel::platform {

// A Secret Service call that failed, as GLib reported it (domain, code, message). A match in a locked
// keyring is reported the same way, with libsecret's "is locked" code, since this layer never unlocks.
class KeyringError : public std::runtime_error {
public:
    // libsecret's code for a locked keyring or item, in the domain "secret-error-quark".
    static constexpr int lockedCode = 2;
    static constexpr std::string_view secretErrorDomain = "secret-error-quark";

    // What the user can do about it: unlock the keyring, or have one at all (no Secret Service answers on
    // the session bus, or it has no default keyring to add to).
    enum class Reason { locked, noKeyring, other };

    KeyringError(std::string domain, int code, std::string message);
    KeyringError(Reason reason, std::string domain, int code, std::string message);

    const std::string& domain() const noexcept { return domain_; }
    int code() const noexcept { return code_; }
    const std::string& message() const noexcept { return message_; }
    Reason reason() const noexcept { return reason_; }

private:
    std::string domain_;
    int code_;
    std::string message_;
    Reason reason_;
};

// Items of the desktop's Secret Service (GNOME Keyring, KWallet, KeePassXC...) found by their
// attributes, with no schema of their own: the attributes given are exactly the attributes stored.
//
// Every operation talks to the service afresh over the session bus, so a keyring daemon or bus that
// restarts between calls costs nothing, and any thread may call. A bus that closes does not end the
// process.
// Nothing here unlocks a keyring or shows a prompt: a locked keyring is an error.
class Keyring {
public:
    using Attributes = std::map<std::string, std::string>;

    // The secret of an unlocked item holding all these attributes; none when no item matches, or the
    // service hands back no secret for it. Throws KeyringError when the matching item is locked.
    static std::optional<SecureBytes> lookup(const Attributes& attributes);

    // Sets the secret of an item holding these attributes; when there is none, adds one with
    // this label to the default keyring. A locked match or a locked default keyring is an error.
    static void store(const Attributes& attributes, std::string_view label, std::span<const std::uint8_t> secret);

    // Deletes every item holding these attributes; no match is no error. When any match is locked,
    // nothing is deleted.
    static void remove(const Attributes& attributes);
};

} // namespace corvanel::platform
