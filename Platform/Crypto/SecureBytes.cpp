#include "Platform/Crypto/SecureBytes.h"

#include <cstring>

namespace corvanel::platform {

void cleanse(void* data, std::size_t size) noexcept {
    if (data != nullptr && size != 0)
        ::explicit_bzero(data, size);
}

} // namespace corvanel::platform
