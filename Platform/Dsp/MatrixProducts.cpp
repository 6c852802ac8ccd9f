#include "Platform/Dsp/MatrixProducts.h"

#include "Platform/System/SharedModule.h"

namespace corvanel::platform {

MatrixProducts& MatrixProducts::shared() {
    static MatrixProducts& products =
        sharedModule<MatrixProducts>(CORVANEL_BLAS_MODULE, "corvanel_matrix_products");
    return products;
}

} // namespace corvanel::platform
