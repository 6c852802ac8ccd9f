/*
 * Opens the FFTW module through sharedModule and supplies the error for a failed load.
 */
#include "Platform/Dsp/FourierTransforms.h"

#include "Platform/System/SharedModule.h"

#include <stdexcept>
#include <string>

namespace corvanel::platform {

FourierTransforms& FourierTransforms::shared() {
    return sharedModule<FourierTransforms>(
        CORVANEL_FFTW_MODULE, "corvanel_fourier_transforms", [](const char* reason) {
            // The lambda only builds the exception and returns it, with the loader's reason in
            // parentheses.
            return std::runtime_error(
                std::string("Fourier transforms can’t be made because FFTW couldn’t be loaded. (") + reason +
                ")");
        });
}

} // namespace corvanel::platform
