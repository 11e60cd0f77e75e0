/*
 * Builds the weights that mix source pixels into one destination pixel along one axis.
 * compute_coefficients picks a kernel, which fills weights, count and first from integer
 * positions, then divides the weights by their sum. The kernels therefore only need to get the
 * proportions right.
 */
#include "frametools/weights.h"

#include <cmath>
#include <numbers>

#include "common/report.h"

void compute_coefficients_average(float *weights, int64_t P, int64_t A, int64_t B, int32_t &count,
                                  int32_t &first)
{
    int64_t n = (A - 1 + B) / A;
    if (n > max_coefficients)
        report_fatal("Error: Conversion would require %lli coefficients, but only up to %u "
                     "coefficients are supported.",
                     static_cast<long long>(n), static_cast<unsigned>(max_coefficients));

    int64_t end = P + B;
    int64_t d = P % A;
    first = static_cast<int32_t>((P - d) / A);
    // With A = 3, B = 5, P = 5, d is 2 and first is 1, and the weights become 1, 3, 1. If the
    // destination pixel ends inside this source pixel, A - d can exceed the overlap, but as the
    // only weight it still normalises to 1.
    weights[0] = static_cast<float>(A - d);
    count = 1;
    // Whole source pixels, then the partial one the destination pixel ends in.
    for (int64_t s = P - d + A; s < end; s += A)
        weights[count++] = static_cast<float>(s + A <= end ? A : end - s);
}

void compute_coefficients_lanczos(float *weights, int64_t P, int64_t A, int64_t B, int32_t &count,
                                  int32_t &first, uint32_t alpha)
{
    // The formula below would divide 0 by 0 here. Other samples lie whole steps away, where the
    // kernel is zero, so one weight suffices.
    if (P % A == 0) {  // exactly on a source sample point
        weights[0] = 1.0f;
        count = 1;
        first = static_cast<int32_t>(P / A);
        return;
    }
    if (alpha == 0)
        report_fatal("Error: Parameter alpha must be positive in lanczos resizer.");
    uint32_t n = 2 * alpha + 1;
    // From alpha = 2^31 on, n wraps and ends up no larger than alpha (2^31 gives 1), which could
    // slip past the limit below.
    if (alpha >= n)
        report_fatal("Error: Parameter alpha way too large in lanczos resizer.");
    if (n > max_coefficients)
        report_fatal("Error: Conversion would require %u coefficients, but only up to %u "
                     "coefficients are supported.",
                     n, static_cast<unsigned>(max_coefficients));

    int64_t reach = static_cast<int64_t>(alpha) * A;
    int64_t hi = P + reach;
    int64_t lo = P - reach < 0 ? 0 : P - reach;
    if (hi > A * B)
        hi = A * (B - 1);  // cut at the last source sample point
    // Rounds lo up to a sample point: lo = 4 with A = 3 gives x0 = 6, first = 2.
    int64_t x0 = (lo + A - 1) / A * A;
    first = static_cast<int32_t>(x0 / A);
    count = 0;

    const double pi = std::numbers::pi;
    const double a = alpha;
    for (int64_t x = x0; x <= hi; x += A) {
        double t = static_cast<double>(P - x) / static_cast<double>(A);
        double w = a * std::sin(pi * t) * std::sin(pi * t / a) / (pi * pi * t * t);
        weights[count++] = static_cast<float>(w);
    }
}

void compute_coefficients(float *weights, int64_t P, int64_t A, int64_t B, int32_t &count,
                          int32_t &first, uint32_t algorithm)
{
    if (algorithm > 5)
        report_fatal("Error: Unknown algorithm #%i.", static_cast<int>(algorithm));
    if (algorithm == 0)
        compute_coefficients_average(weights, P, A, B, count, first);
    else
        compute_coefficients_lanczos(weights, P, A, B, count, first, algorithm);

    if (count == 0)
        return;
    double sum = 0.0;
    for (int32_t k = 0; k < count; k++)
        sum += static_cast<double>(weights[k]);
    for (int32_t k = 0; k < count; k++)
        weights[k] = static_cast<float>(static_cast<double>(weights[k]) / sum);
}
