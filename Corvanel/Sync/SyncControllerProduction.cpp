#include "Corvanel/Sync/SyncController.h"

#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelSync/Encryption/KeychainLibraryKeyStore.h"
#include "CorvanelSync/Server/PostgresMediaTransport.h"
#include "CorvanelSync/Server/PostgresTransport.h"
#include "CorvanelSync/Server/SyncServerSettings.h"
#include "Platform/System/HardwareIdentifier.h"

namespace corvanel {

SyncController::Options SyncController::production(UserDefaults& defaults) {
    Options options;
    // Every read goes to the defaults and the keyring afresh, so one object serves the controller's life.
    auto settings = std::make_shared<SyncServerSettings>(defaults);
    options.isAvailable = [settings] { return settings->isConfigured(); };
    options.makeParts = [settings](const std::filesystem::path& libraryFolder) {
        Parts parts;
        parts.state = std::make_unique<SyncStateStore>(libraryFolder);
        parts.keys = std::make_unique<KeychainLibraryKeyStore>(std::string(KeychainLibraryKeyStore::sharedAccessGroup));
        // Sends what is queued on its own and fetches when another computer tells the server of a change.
        std::shared_ptr<PostgresTransport> transport = PostgresTransport::make(*settings, true);
        parts.transport = transport;
        parts.startTransport = [transport](std::weak_ptr<SyncTransportDelegate> delegate,
                                           std::optional<std::vector<std::uint8_t>> saved) {
            transport->start(std::move(delegate), std::move(saved));
        };
        parts.watchServer = [transport](std::function<void(std::exception_ptr)> onOutcome) {
            transport->setOnServerOutcome(std::move(onOutcome));
        };
        parts.media = PostgresMediaTransport::make(*settings);
        return parts;
    };
    options.makeTransfer = mediaTransfer();
    options.hardware = [] { return platform::HardwareIdentifier::current(); };
    options.networkReturns = [] { return OfflineRetry::networkReturns(); };
    options.settingsDefaults = &defaults;
    options.settingsKeys = {SyncServerSettings::hostKey, SyncServerSettings::portKey, SyncServerSettings::databaseKey,
                            SyncServerSettings::roleKey, SyncServerSettings::caFileKey};
    return options;
}

} // namespace corvanel
