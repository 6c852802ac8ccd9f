#pragma once

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include "Platform/System/SharedLibraries.h"

namespace corvanel::platform {

// The libcrypto functions that the sources in this folder call. OpenSSL 3's headers turn several older
// names into macros for others, so these are the names the library itself exports.
#define CORVANEL_OPENSSL_FUNCTIONS(X)                                                                        \
    X(ERR_clear_error) X(ERR_error_string_n) X(ERR_get_error) X(EVP_CIPHER_CTX_ctrl)                         \
    X(EVP_CIPHER_CTX_free) X(EVP_CIPHER_CTX_new) X(EVP_CIPHER_CTX_set_flags) X(EVP_CIPHER_fetch)             \
    X(EVP_CIPHER_free) X(EVP_CipherFinal_ex) X(EVP_CipherInit_ex2) X(EVP_CipherUpdate)                       \
    X(EVP_DigestFinal_ex) X(EVP_DigestInit_ex) X(EVP_DigestUpdate) X(EVP_KDF_CTX_free)                       \
    X(EVP_KDF_CTX_new) X(EVP_KDF_derive) X(EVP_KDF_fetch) X(EVP_KDF_free) X(EVP_MAC_CTX_free)                \
    X(EVP_MAC_CTX_new) X(EVP_MAC_fetch) X(EVP_MAC_final) X(EVP_MAC_free) X(EVP_MAC_init)                     \
    X(EVP_MAC_update) X(EVP_MD_CTX_free) X(EVP_MD_CTX_new) X(EVP_sha256)                                     \
    X(OSSL_PARAM_construct_octet_string) X(OSSL_PARAM_construct_utf8_string) X(RAND_bytes)

// OpenSSL's libcrypto, opened when something is first encrypted, decrypted or hashed rather than when the
// process starts, as most launches of the application do none of these. The library opened is the one
// the headers came with, by its SONAME.
//
// Any thread. `shared` throws CryptoError when the library cannot be opened; a later call tries again.
struct OpenSslLibrary {
    CORVANEL_OPENSSL_FUNCTIONS(CORVANEL_FUNCTION_POINTER)

    static const OpenSslLibrary& shared();
};

} // namespace corvanel::platform
