#include "Platform/Keychain/SecretLibrary.h"

#include "Platform/Keychain/Keyring.h"

#include <string>

namespace corvanel::platform {

namespace {

SecretLibrary load() {
    try {
        // A handle's functions include those of the libraries it depends on.
        const SharedLibraries libraries({CORVANEL_LIBSECRET_SONAME});
        SecretLibrary library;
#define CORVANEL_SECRET_RESOLVE(name) libraries.resolve(library.name, #name);
        CORVANEL_SECRET_FUNCTIONS(CORVANEL_SECRET_RESOLVE)
#undef CORVANEL_SECRET_RESOLVE
        return library;
    } catch (const SharedLibraryUnavailable& error) {
        throw KeyringError(std::string(KeyringError::libraryDomain), 0,
                           std::string("The keyring can’t be used because libsecret couldn’t be loaded. (") +
                               error.what() + ")");
    }
}

} // namespace

const SecretLibrary& SecretLibrary::shared() {
    static const SecretLibrary library = load();
    return library;
}

} // namespace corvanel::platform
