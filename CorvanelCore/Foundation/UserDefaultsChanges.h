#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace corvanel {

class UserDefaults;

// The user defaults' did-change notification: every change made through any UserDefaults object is told to
// every observer, after it is made, on the thread that made it and outside the defaults' lock, so an
// observer may read the defaults; one that must act on the main thread hops there itself. An observer that
// follows one defaults object compares it with the one told.
//
// A change is every `set` (an equal value too) and every `remove` of a present key; a change the file
// refused is told too, since the value changed in memory. Thread-safe.
class UserDefaultsChanges {
public:
    using Observer = std::function<void(const UserDefaults& defaults, const std::string& key)>;
    using Token = std::uint64_t;

    UserDefaultsChanges() = delete;

    static Token observe(Observer observer);
    // After it returns the observer is not called again, unless a call is already under way on another
    // thread.
    static void stopObserving(Token token);
    // What UserDefaults calls after each change.
    static void post(const UserDefaults& defaults, const std::string& key);
};

} // namespace corvanel
