#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace corvanel {

// What every thread we start runs its work through: anything the work throws is caught and logged
// ("<name>: a background task stopped — <what>") and the thread ends, where an exception leaving a thread
// would end the whole process. Owners that wait for the work's result learn of a failure their own way (a
// promise, a flag); this is the last catch, not the error handling.
namespace ThreadGuard {

// Logs the failure of the work of the thread named `name`; never throws.
void logFailure(std::string_view name, std::exception_ptr failure) noexcept;

// `work` wrapped so that nothing it throws leaves it; called with what the thread passes (a
// std::stop_token for a std::jthread whose work takes one).
template <typename Work> auto guarded(std::string name, Work work) {
    return [ name = std::move(name), work = std::move(work) ]<typename... Arguments>(
        Arguments && ... arguments) mutable noexcept requires std::is_invocable_v<Work&, Arguments...> {
        try {
            std::invoke(work, std::forward<Arguments>(arguments)...);
        } catch (...) {
            logFailure(name, std::current_exception());
        }
    };
}

} // namespace ThreadGuard

} // namespace corvanel
