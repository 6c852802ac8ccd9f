/*
 * Opens the OpenBLAS module through sharedModule, with no error wording of its own.
 */
#include "Platform/Dsp/MatrixProducts.h"

#include "Platform/System/SharedModule.h"

namespace corvanel::platform {

MatrixProducts& MatrixProducts::shared() {
    return sharedModule<MatrixProducts>(CORVANEL_BLAS_MODULE, "corvanel_matrix_products");
}

} // namespace corvanel::platform
