#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace corvanel::platform {

// Overwrites memory in a way the compiler may not optimise away.
void cleanse(void* data, std::size_t size) noexcept;

// Wipes every buffer it hands back, so key material does not linger in freed heap memory after a
// container grows, is copied or is destroyed.
template <class T> struct SecureAllocator {
    using value_type = T;

    SecureAllocator() noexcept = default;
    template <class U> SecureAllocator(const SecureAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) { return static_cast<T*>(::operator new(count * sizeof(T))); }
    void deallocate(T* pointer, std::size_t count) noexcept {
        cleanse(pointer, count * sizeof(T));
        ::operator delete(pointer);
    }

    template <class U> bool operator==(const SecureAllocator<U>&) const noexcept { return true; }
};

// Key bytes: keys, derived keys and the secrets read from the keyring.
using SecureBytes = std::vector<std::uint8_t, SecureAllocator<std::uint8_t>>;

// Secret text such as a recovery key's printed form. Short strings live inside the object itself and
// are not wiped; callers reserve the full length first.
using SecureString = std::basic_string<char, std::char_traits<char>, SecureAllocator<char>>;

} // namespace corvanel::platform
