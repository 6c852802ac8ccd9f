#include "CorvanelCore/Foundation/DefaultsWatch.h"

#include "CorvanelCore/Foundation/MainQueue.h"

#include <algorithm>

namespace corvanel {

DefaultsWatch::DefaultsWatch(const UserDefaults& defaults, std::vector<std::string> keys, MainQueue& queue,
                             std::function<void()> changed)
    : changed_(std::make_shared<std::function<void()>>(std::move(changed))) {
    // A call already under way on another thread when the watch goes still runs: it holds its own copies.
    token_ = UserDefaultsChanges::observe([watched = &defaults, keys = std::move(keys), queue = &queue,
                                           changed = std::weak_ptr(changed_)](const UserDefaults& defaults,
                                                                              const std::string& key) {
        if (&defaults != watched || (!keys.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()))
            return;
        queue->post([changed] {
            if (const auto call = changed.lock())
                (*call)();
        });
    });
}

DefaultsWatch::~DefaultsWatch() { UserDefaultsChanges::stopObserving(token_); }

} // namespace corvanel
