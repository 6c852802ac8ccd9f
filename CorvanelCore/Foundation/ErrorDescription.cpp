#include "CorvanelCore/Foundation/ErrorDescription.h"

namespace corvanel {

std::string describeError(const std::exception_ptr& error, std::string_view unknown) {
    if (!error)
        return "";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return std::string(unknown);
    }
}

} // namespace corvanel
