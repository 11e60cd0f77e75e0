#include "audio/sample_stage.h"

#include "audio/output_writer.h"
#include "common/report.h"

#include <cstddef>

filter_state make_filter_state(const filter *f, filter_storage &storage)
{
    bool have_numerator = f && !f->numerator.empty();
    bool have_denominator = f && !f->denominator.empty();
    storage.numerator = have_numerator ? f->numerator : std::vector<double>{1.0};
    storage.denominator = have_denominator ? f->denominator : std::vector<double>{1.0};
    filter_state s;
    s.numerator = storage.numerator.data();
    s.n = (uint32_t)storage.numerator.size();
    s.denominator = storage.denominator.data();
    s.m = (uint32_t)storage.denominator.size();
    s.delay = f ? f->delay : 0;
    if (s.delay >= s.n)
        report_fatal("Error: Filter delay too large (not enough coefficients).\n");
    storage.history.assign(2 * ((size_t)s.n + s.m), channel_pair{0.0, 0.0});
    s.input_history = storage.history.data();
    s.output_history = storage.history.data() + 2 * (size_t)s.n;
    s.input_position = s.output_position = s.primed = 0;
    return s;
}

namespace {

// Frames after the priming.
template <uint32_t N, uint32_t M> void filter_run(filter_state &f, double *v, size_t count)
{
    for (size_t k = 0; k < count; k++) {
        channel_pair x = {v[2 * k], v[2 * k + 1]}, y = {0.0, 0.0};
        filter_step<N, M>(f, x, y);
        v[2 * k] = y[0];
        v[2 * k + 1] = y[1];
    }
}

// FIR filters of N taps after the priming: every value (left and right
// side by side) from the inputs before it in one line, with the sums made
// as filter_step makes them, so that values run side by side in vectors.
template <uint32_t N, bool divide> void filter_fir(filter_state &f, double *v, size_t count)
{
    if (count == 0)
        return;
    enum : size_t { back = 2 * (N - 1) };
    double line[back + 2 * block_frames];
    // The N - 1 inputs before the block, oldest first, then the block's.
    const channel_pair *before = f.input_history + f.input_position;  // [i]: i frames back
    for (size_t i = 0; i + 1 < N; i++) {
        line[back - 2 - 2 * i] = before[i][0];
        line[back - 1 - 2 * i] = before[i][1];
    }
    for (size_t t = 0; t < 2 * count; t++)
        line[back + t] = v[t];
    const double *a = f.numerator, b0 = f.denominator[0];
    for (size_t t = 0; t < 2 * count; t++) {
        const double *x = line + back + t;  // x[-2 * i]: i frames back
        double s = 0.0;
        for (size_t i = 0; i < N; i++)
            s += a[i] * x[-2 * (ptrdiff_t)i];
        v[t] = divide ? s / b0 : s;
    }
    // The histories as filter_step leaves them: the newest N inputs from
    // position 0 on, newest first, twice.
    for (size_t i = 0; i < N && i < count + N - 1; i++) {
        const double *x = line + back + 2 * (count - 1) - 2 * i;
        f.input_history[i] = f.input_history[i + N] = channel_pair{x[0], x[1]};
    }
    f.input_position = 0;
}

template <uint32_t N> void filter_fir_run(filter_state &f, double *v, size_t count)
{
    // Dividing by exactly 1 changes nothing; skip the division then.
    if (f.denominator[0] == 1.0)
        filter_fir<N, false>(f, v, count);
    else
        filter_fir<N, true>(f, v, count);
}

typedef void (*filter_run_function)(filter_state &, double *, size_t);

// The loop for N numerator and M denominator coefficients.
filter_run_function pick_run(uint32_t n, uint32_t m)
{
    static const filter_run_function fir[] = {filter_fir_run<1>, filter_fir_run<2>,
                                              filter_fir_run<3>, filter_fir_run<4>,
                                              filter_fir_run<5>};
    static const filter_run_function iir[3][2] = {{filter_run<1, 2>, filter_run<1, 3>},
                                                  {filter_run<2, 2>, filter_run<2, 3>},
                                                  {filter_run<3, 2>, filter_run<3, 3>}};
    if (m == 1 && n >= 1 && n <= 5)
        return fir[n - 1];
    if (m >= 2 && m <= 3 && n >= 1 && n <= 3)
        return iir[n - 1][m - 2];
    return filter_run<0, 0>;
}

}  // namespace

size_t filter_frames(filter_state &f, double *v, size_t count)
{
    size_t k = 0;
    for (; k < count && f.primed < f.delay; k++) {
        channel_pair x = {v[2 * k], v[2 * k + 1]}, y;
        filter_step(f, x, y);
    }
    pick_run(f.n, f.m)(f, v + 2 * k, count - k);
    return k;
}
