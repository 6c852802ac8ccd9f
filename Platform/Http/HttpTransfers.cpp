#include "Platform/Http/HttpTransfers.h"

#include "Platform/System/SharedModule.h"

namespace corvanel::platform {

namespace {

HttpTransfers& load() {
    try {
        return sharedModule<HttpTransfers>(CORVANEL_HTTP_MODULE, "corvanel_http_transfers");
    } catch (const SharedModuleUnavailable& error) {
        throw HttpError(HttpError::Code::transport,
                        std::string("http: nothing can be downloaded because libcurl couldn’t be loaded. (") +
                            error.what() + ")");
    }
}

} // namespace

HttpTransfers& HttpTransfers::shared() {
    static HttpTransfers& transfers = load();
    return transfers;
}

} // namespace corvanel::platform
