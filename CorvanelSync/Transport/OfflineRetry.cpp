#include "CorvanelSync/Transport/OfflineRetry.h"

#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "CorvanelSync/Transport/SyncConnectionError.h"
#include "Platform/System/NetworkMonitor.h"

namespace corvanel {

using namespace std::chrono_literals;

const std::array<OfflineRetry::Duration, 5> OfflineRetry::pauses = {1s, 2s, 4s, 8s, 15s};

bool OfflineRetry::isOffline(const std::exception& error) {
    return dynamic_cast<const SyncConnectionError*>(&error) != nullptr;
}

bool OfflineRetry::isOffline(const std::exception_ptr& error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isOffline(e);
    } catch (...) {
        return false;
    }
}

OfflineRetry::NetworkReturns::NetworkReturns(std::optional<std::string> busAddress)
    : values_(std::make_shared<Channel<bool>>()) {
    auto update = [this](bool satisfied) {
        bool returned = false;
        {
            std::lock_guard lock(mutex_);
            returned = filter_.update(satisfied);
        }
        if (returned)
            values_->send(true);
    };
    // Called on the monitor's thread, from within the bus library's dispatch: nothing may leave it.
    monitor_ = std::make_unique<platform::NetworkMonitor>(ThreadGuard::guarded("sync", update),
                                                          std::move(busAddress));
}

OfflineRetry::NetworkReturns::~NetworkReturns() {
    // The monitor's thread reaches this object's fields: it ends first.
    monitor_.reset();
    values_->cancel();
}

bool OfflineRetry::NetworkReturns::next(std::stop_token stop) {
    return values_->receive(std::move(stop)).has_value();
}

bool OfflineRetry::NetworkReturns::tryNext() {
    return values_->tryReceive().has_value();
}

std::unique_ptr<OfflineRetry::NetworkReturns>
OfflineRetry::networkReturns(std::optional<std::string> busAddress) {
    return std::make_unique<NetworkReturns>(std::move(busAddress));
}

void OfflineRetry::waitForNetwork(Duration upTo, ContinuousClock& clock, std::stop_token stop,
                                  std::optional<std::string> busAddress) {
    std::stop_source ended;
    std::stop_callback forward(stop, [&] { ended.request_stop(); });
    {
        NetworkReturns::Filter filter;
        std::mutex mutex;
        platform::NetworkMonitor monitor(
            [&](bool satisfied) {
                std::lock_guard lock(mutex);
                if (filter.update(satisfied))
                    ended.request_stop();
            },
            std::move(busAddress));
        clock.sleepUntil(clock.now() + upTo, ended.get_token());
    }
}

} // namespace corvanel
