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
