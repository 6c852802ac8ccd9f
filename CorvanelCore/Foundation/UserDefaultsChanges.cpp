/*
 * Keeps one process-wide table of observers under a mutex and tells them of a change in the order
 * they registered. A post copies the table, then calls each entry still registered with the mutex
 * released. An observer may therefore register, stop or post again without deadlock.
 */
#include "CorvanelCore/Foundation/UserDefaultsChanges.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace corvanel {

namespace {

struct Observers {
    std::mutex mutex;
    std::map<UserDefaultsChanges::Token, std::shared_ptr<UserDefaultsChanges::Observer>> list;
    UserDefaultsChanges::Token next = 1;
};

Observers& observers() {
    static Observers shared;
    return shared;
}

} // namespace

UserDefaultsChanges::Token UserDefaultsChanges::observe(Observer observer) {
    Observers& all = observers();
    std::lock_guard lock(all.mutex);
    const Token token = all.next++;
    all.list.emplace(token, std::make_shared<Observer>(std::move(observer)));
    return token;
}

void UserDefaultsChanges::stopObserving(Token token) {
    Observers& all = observers();
    std::lock_guard lock(all.mutex);
    all.list.erase(token);
}

void UserDefaultsChanges::post(const UserDefaults& defaults, const std::string& key) {
    Observers& all = observers();
    // The shared pointers keep a callback alive while it runs, even if it stops itself; one
    // registered meanwhile waits for the next post.
    std::vector<std::pair<Token, std::shared_ptr<Observer>>> called;
    {
        std::lock_guard lock(all.mutex);
        called.assign(all.list.begin(), all.list.end());
    }
    for (const auto& [token, observer] : called) {
        // An earlier observer may have stopped this one.
        {
            std::lock_guard lock(all.mutex);
            if (!all.list.contains(token))
                continue;
        }
        (*observer)(defaults, key);
    }
}

} // namespace corvanel
