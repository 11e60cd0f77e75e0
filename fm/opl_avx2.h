// The AVX2 paths of the FM chip model (fm/opl_render_avx2.cpp), built for
// x86 only. Each gives the same values as the portable path beside it, and
// the plan picks one when it is made (fm/opl_plan.h).
#pragma once
#include "fm/opl_chip.h"

#include <cstdint>

namespace fm_plan {

// The lanes of one frame, the held ones four or eight at a time, and their
// shares of the two outputs; the portable path is run_lanes in
// fm/opl_render.cpp.
lane_sums run_lanes_avx2(opl_chip &chip, int32_t vib, const double *trem);

// move_together (fm/opl_plan.cpp), four chains a vector; n is a multiple
// of four.
void move_together_avx2(double *level, const double *floor, const double *factor,
                        const double *skip, int n, uint32_t frames);

}  // namespace fm_plan
