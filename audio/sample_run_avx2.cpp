// The AVX2 path of a run of sample records: four records at a time, their
// times and frames in the 32-bit lanes of one register, their values and F
// left and right side by side, two records to a register; with the plain
// path's arithmetic: the same frame counts
// and frame times from the same double products, and F at each frame's
// time from the same exact integer values (the sums of F are formed in
// another order here, which changes nothing, as every partial sum is an
// integer below 2^53).
#include <immintrin.h>

#include "audio/record_reader.h"
#include "audio/sample_run.h"

#define AVX2 __attribute__((target("avx2")))

namespace {

// For the records of a group of four whose frames are the next record's
// (set bits, lanes 0 to 2), how many places each record's frame lies
// beyond the first one's: record i writes at the place of its own frame,
// and a record whose gap holds no frame is overwritten by the next one.
struct place_steps {
    uint8_t step[8][4];
    constexpr place_steps() : step{}
    {
        for (int m = 0; m < 8; m++) {
            int n = 0;
            for (int lane = 0; lane < 4; lane++) {
                step[m][lane] = (uint8_t)n;
                n += !(m >> lane & 1);
            }
        }
    }
};
constexpr place_steps place_steps_table;

// The upper pair of `v` in both halves.
AVX2 inline __m256d upper_pair(__m256d v)
{
    return _mm256_permute2f128_pd(v, v, 0x11);
}

// The running sums of the two pairs: the lower one, and both.
AVX2 inline __m256d pair_sums(__m256d v)
{
    return _mm256_add_pd(v, _mm256_permute2f128_pd(v, v, 0x08));
}

}  // namespace

namespace {

// What the time pass hands the value pass for each group of four records:
// each record's frame's time less the time of the record before, the
// place of the first record's frame, and which records' frames are the
// next record's.
enum : size_t { group_chunk = 64 };
struct group_frames {
    alignas(16) int32_t to_frame[group_chunk][4];
    int32_t place[group_chunk];
    int32_t same[group_chunk];
};

// The deltas of four records (the first 32-bit word of each), byte-swapped.
AVX2 inline __m128i record_deltas(__m256i w)
{
    const __m256i delta_words = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m128i delta_bytes = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    return _mm_shuffle_epi8(_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(w, delta_words)),
                            delta_bytes);
}

// The values of four records, left and right of records 0 and 1 in the
// lower half, of 2 and 3 in the upper (the two big-endian words of each
// record to the high halves of 32-bit lanes, shifted down with their sign).
AVX2 inline __m256i record_values(__m256i w)
{
    const __m256i word_bytes =
        _mm256_setr_epi8(-1, -1, 5, 4, -1, -1, 7, 6, -1, -1, 13, 12, -1, -1, 15, 14, -1, -1, 5, 4,
                         -1, -1, 7, 6, -1, -1, 13, 12, -1, -1, 15, 14);
    return _mm256_srai_epi32(_mm256_shuffle_epi8(w, word_bytes), 16);
}

AVX2 inline __m256i load_group(const unsigned char *records, size_t g)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(records + 4 * g * event_bytes));
}

// The run's carry in vector lanes: the times of the last four records
// taken, less the second's start, and the frames of the second before
// them (the last in lane 3 of each); the values held and F at the last
// record, left and right in both pairs.
struct lane_carry {
    __m128i offsets, before;
    __m256d held, integral;
};

// The time pass over up to `groups` groups of four records: their times
// and frames, while every delta is at most the fraction step. The frame
// arithmetic is a long chain of conversions; with the values in a pass of
// their own, the chains of many groups overlap. Returns the groups done.
AVX2 size_t time_pass(const unsigned char *records, size_t groups, const run_frame &f,
                      lane_carry &c, group_frames &out)
{
    __m128i offsets = c.offsets, before = c.before;
    // Unsigned comparison by signed comparison of values with the top bit flipped.
    const __m128i top_bit = _mm_set1_epi32(INT32_MIN);
    const __m128i longest = _mm_set1_epi32((int32_t)((uint32_t)f.fraction_step ^ 0x80000000u));
    const clock_lanes clock(f.a);
    const int32_t in_second = (int32_t)f.in_second;
    size_t g = 0;
    for (; g < groups; g++) {
        __m128i delta = record_deltas(load_group(records, g));
        if (!_mm_testz_si128(_mm_cmpgt_epi32(_mm_xor_si128(delta, top_bit), longest), top_bit))
            break;
        // The records' times: the running sum of the deltas from the last time.
        __m128i sum = _mm_add_epi32(delta, _mm_slli_si128(delta, 4));
        sum = _mm_add_epi32(sum, _mm_slli_si128(sum, 8));
        __m128i times = _mm_add_epi32(_mm_shuffle_epi32(offsets, _MM_SHUFFLE(3, 3, 3, 3)), sum);
        // Each record's time before it, and its frame: the first not
        // before the record before it.
        __m128i times_before = _mm_alignr_epi8(times, offsets, 12);
        offsets = times;
        __m128i now = clock.frames_before(_mm_max_epi32(times, _mm_setzero_si128()));
        __m128i frame = _mm_alignr_epi8(now, before, 12);
        before = now;
        // The frame's time less the time of the record before.
        _mm_store_si128(reinterpret_cast<__m128i *>(out.to_frame[g]),
                        _mm_sub_epi32(clock.fraction(frame), times_before));
        out.place[g] = 1 + _mm_cvtsi128_si32(frame) - in_second;
        out.same[g] = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(now, frame))) & 7;
    }
    c.offsets = offsets;
    c.before = before;
    return g;
}

// The value pass over the groups the time pass did: F at each record's
// frame, into the frame's place; a place that holds no frame is written
// again by a later record.
AVX2 void value_pass(const unsigned char *records, size_t groups, const group_frames &in,
                     lane_carry &c, run_integrals &at)
{
    __m256d held = c.held, integral = c.integral;
    for (size_t g = 0; g < groups; g++) {
        __m256i w = load_group(records, g);
        __m128i delta = record_deltas(w);
        __m128i to_frame = _mm_load_si128(reinterpret_cast<const __m128i *>(in.to_frame[g]));
        // The values, left and right of records 0 and 1, then of 2 and 3;
        // the values held before each record; the deltas and the frames'
        // distances likewise in pairs.
        __m256i words = record_values(w);
        __m256d v01 = _mm256_cvtepi32_pd(_mm256_castsi256_si128(words));
        __m256d v23 = _mm256_cvtepi32_pd(_mm256_extracti128_si256(words, 1));
        __m256d held01 = _mm256_permute2f128_pd(v01, held, 0x03);
        __m256d held23 = _mm256_permute2f128_pd(v01, v23, 0x21);
        held = v23;
        __m256d delta01 = _mm256_cvtepi32_pd(_mm_unpacklo_epi32(delta, delta));
        __m256d delta23 = _mm256_cvtepi32_pd(_mm_unpackhi_epi32(delta, delta));
        __m256d to_frame01 = _mm256_cvtepi32_pd(_mm_unpacklo_epi32(to_frame, to_frame));
        __m256d to_frame23 = _mm256_cvtepi32_pd(_mm_unpackhi_epi32(to_frame, to_frame));

        // F at each record, and at each record's frame from F at the
        // record before (F at the record less the values held times the delta).
        __m256d step01 = _mm256_mul_pd(held01, delta01), step23 = _mm256_mul_pd(held23, delta23);
        __m256d sum01 = pair_sums(step01);
        __m256d sum23 = _mm256_add_pd(pair_sums(step23), upper_pair(sum01));
        __m256d at01 = _mm256_add_pd(integral, sum01), at23 = _mm256_add_pd(integral, sum23);
        integral = _mm256_add_pd(integral, upper_pair(sum23));
        __m256d frame01 =
            _mm256_add_pd(_mm256_sub_pd(at01, step01), _mm256_mul_pd(held01, to_frame01));
        __m256d frame23 =
            _mm256_add_pd(_mm256_sub_pd(at23, step23), _mm256_mul_pd(held23, to_frame23));

        const uint8_t *steps = place_steps_table.step[in.same[g]];
        double *place = at.f + 2 * (size_t)in.place[g];
        _mm_storeu_pd(place, _mm256_castpd256_pd128(frame01));
        _mm_storeu_pd(place + 2 * steps[1], _mm256_extractf128_pd(frame01, 1));
        _mm_storeu_pd(place + 2 * steps[2], _mm256_castpd256_pd128(frame23));
        _mm_storeu_pd(place + 2 * steps[3], _mm256_extractf128_pd(frame23, 1));
    }
    c.held = held;
    c.integral = integral;
}

}  // namespace

AVX2 size_t run_records_avx2(const unsigned char *records, size_t count, const run_frame &f,
                             run_carry &c, run_integrals &at)
{
    // The times fit 32 bits when a record is taken (a run ends before the
    // second does, and begins at most two periods before it). The record
    // taken last before the run may lie further back, when a long gap
    // follows it; then the run takes no record, and the carry is left as
    // it is.
    lane_carry lanes = {_mm_set1_epi32((int32_t)(int64_t)(c.time - f.second)),
                        _mm_set1_epi32((int32_t)c.before),
                        _mm256_setr_pd(c.held[0], c.held[1], c.held[0], c.held[1]),
                        _mm256_setr_pd(c.integral[0], c.integral[1], c.integral[0], c.integral[1])};

    group_frames frames;
    size_t j = 0;
    while (j + 4 <= count) {
        size_t groups = (count - j) / 4;
        groups = groups < group_chunk ? groups : group_chunk;
        const unsigned char *r = records + j * event_bytes;
        size_t done = time_pass(r, groups, f, lanes, frames);
        value_pass(r, done, frames, lanes, at);
        j += 4 * done;
        if (done < groups)
            break;
    }
    if (j == 0)
        return 0;
    c.time = f.second + (uint64_t)(int64_t)_mm_extract_epi32(lanes.offsets, 3);
    c.before = _mm_extract_epi32(lanes.before, 3);
    __m128d held23 = _mm256_extractf128_pd(lanes.held, 1),
            integral01 = _mm256_castpd256_pd128(lanes.integral);
    c.held = channel_pair{held23[0], held23[1]};
    c.integral = channel_pair{integral01[0], integral01[1]};
    return j;
}

AVX2 size_t run_frames_avx2(const run_integrals &at, const run_frame &f, size_t made,
                            run_output out)
{
    if (made < 5)
        return 0;
    const clock_lanes clock(f.a);
    // Frame 0 follows the frame before the run, which may lie in the
    // second before; the others follow frames of this second.
    out.period[0] = (uint32_t)(f.second + (uint64_t)f.a.fraction(f.in_second) - f.previous);
    out.area[0] = at.f[2] - at.f[0];
    out.area[1] = at.f[3] - at.f[1];
    // The fractions of frames k to k + 3 (below 10^9, so 32 bits), and of
    // the frame before them in the top lane of `before`.
    __m128i before = _mm_set1_epi32((int32_t)f.a.fraction(f.in_second));
    __m128i i = _mm_add_epi32(_mm_set1_epi32((int32_t)f.in_second + 1), _mm_setr_epi32(0, 1, 2, 3));
    size_t k = 1;
    for (; k + 4 <= made; k += 4) {
        const double *p = at.f + 2 * k;
        _mm256_storeu_pd(out.area + 2 * k,
                         _mm256_sub_pd(_mm256_loadu_pd(p + 2), _mm256_loadu_pd(p)));
        _mm256_storeu_pd(out.area + 2 * k + 4,
                         _mm256_sub_pd(_mm256_loadu_pd(p + 6), _mm256_loadu_pd(p + 4)));
        __m128i now = clock.fraction(i);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out.period + k),
                         _mm_sub_epi32(now, _mm_alignr_epi8(now, before, 12)));
        before = now;
        i = _mm_add_epi32(i, _mm_set1_epi32(4));
    }
    return k;
}
