#include "CorvanelKit/Echo/EchoCanceller.h"

namespace corvanel::EchoCanceller {

std::optional<std::vector<float>> solveFilter(const std::vector<double>& autocorrelation,
                                              const std::vector<double>& cross) {
    if (autocorrelation.empty() || autocorrelation[0] <= 0)
        return std::nullopt;
    // Loading the diagonal a little keeps the recursion stable on band-limited speech.
    const double zero = autocorrelation[0] * 1.001;
    if (autocorrelation.size() != cross.size())
        return std::nullopt;
    const std::size_t L = autocorrelation.size();
    std::vector<double> a(L), c(L);
    for (std::size_t j = 0; j < L; ++j) {
        a[j] = (j == 0 ? zero : autocorrelation[j]) / zero;
        c[j] = cross[j] / zero;
    }
    if (L == 1)
        return std::vector<float>{float(c[0])};

    std::vector<double> h(L, 0.0), b(L, 0.0), t(L, 0.0);
    h[0] = c[0];
    b[0] = -a[1];
    double k = -a[1];
    double e = 1;
    for (std::size_t l = 1; l < L; ++l) {
        e *= 1 - k * k;
        if (e <= 1e-12)
            return std::nullopt;
        double g = 0;
        for (std::size_t i = 0; i < l; ++i)
            g += a[1 + i] * h[l - 1 - i];
        const double x = (c[l] - g) / e;
        for (std::size_t i = 0; i < l; ++i)
            h[i] += x * b[l - 1 - i];
        h[l] = x;
        if (l < L - 1) {
            double g2 = 0;
            for (std::size_t i = 0; i < l; ++i)
                g2 += a[1 + i] * b[l - 1 - i];
            k = (-a[l + 1] - g2) / e;
            std::copy_n(b.begin(), l, t.begin());
            for (std::size_t i = 0; i < l; ++i)
                b[i] += k * t[l - 1 - i];
            b[l] = k;
        }
    }
    return std::vector<float>(h.begin(), h.end());
}

} // namespace corvanel::EchoCanceller
