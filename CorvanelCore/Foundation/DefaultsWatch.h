#pragma once

#include "CorvanelCore/Foundation/UserDefaultsChanges.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvanel {

class MainQueue;
class UserDefaults;

// Follows the changes of one defaults object, made from any thread, and tells them on the main queue for as
// long as the watch lives: a change told after the watch is gone, or already on its way to the queue then,
// is dropped. With no keys given every key counts. Several changes before the queue turns are told as
// many times; the owner reads the defaults as they stand each time.
class DefaultsWatch {
public:
    DefaultsWatch(const UserDefaults& defaults, std::vector<std::string> keys, MainQueue& queue,
                  std::function<void()> changed);
    ~DefaultsWatch();

    DefaultsWatch(const DefaultsWatch&) = delete;
    DefaultsWatch& operator=(const DefaultsWatch&) = delete;

private:
    // Held only here; the queued calls hold it weakly, so destroying the watch on the main thread is what
    // stops them.
    std::shared_ptr<std::function<void()>> changed_;
    UserDefaultsChanges::Token token_;
};

} // namespace corvanel
