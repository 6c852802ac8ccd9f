#include "Platform/Http/HttpTransfers.h"

#include "Platform/System/SharedModule.h"

#include <string>

namespace corvanel::platform {

HttpTransfers& HttpTransfers::shared() {
    return sharedModule<HttpTransfers>(
        CORVANEL_HTTP_MODULE, "corvanel_http_transfers", [](const char* reason) {
            return HttpError(
                HttpError::Code::transport,
                std::string("http: nothing can be downloaded because libcurl couldn’t be loaded. (") +
                    reason + ")");
        });
}

} // namespace corvanel::platform
