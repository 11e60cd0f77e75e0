#include "audio/sample_stage.h"

#include "common/report.h"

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
template <uint32_t N, uint32_t M>
void filter_run(filter_state &f, double *v, size_t count)
{
    for (size_t k = 0; k < count; k++) {
        channel_pair x = {v[2 * k], v[2 * k + 1]}, y = {0.0, 0.0};
        filter_step<N, M>(f, x, y);
        v[2 * k] = y[0];
        v[2 * k + 1] = y[1];
    }
}

typedef void (*filter_run_function)(filter_state &, double *, size_t);

// The loop for N numerator and M denominator coefficients.
filter_run_function pick_run(uint32_t n, uint32_t m)
{
    static const filter_run_function fir[] = {filter_run<1, 1>, filter_run<2, 1>, filter_run<3, 1>,
                                              filter_run<4, 1>, filter_run<5, 1>};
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
