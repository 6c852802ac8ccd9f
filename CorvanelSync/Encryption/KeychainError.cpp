/*
 * Settles the error's text at construction: status 5 with an empty message reads "Keychain error
 * 5".
 */
#include "CorvanelSync/Encryption/KeychainError.h"

namespace corvanel {

KeychainError::KeychainError(std::int32_t status, std::string domain, const std::string& message)
    : Error(message.empty() ? "Keychain error " + std::to_string(status) : message), status_(status),
      domain_(std::move(domain)) {}

} // namespace corvanel
