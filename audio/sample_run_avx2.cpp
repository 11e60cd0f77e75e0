// The AVX2 path of a run of sample records: four records at a time, their
// times and frames in the 32-bit lanes of one register, their values and F
// left and right side by side in 64-bit lanes, two records to a register;
// with the plain path's arithmetic: the same frame counts and frame times
// from the same double products, and F at each frame's time from the same
// exact integer products (a 16-bit value times a time below 2^31); the
// sums of F are formed in another order here, which changes nothing.
#include <immintrin.h>

#include "audio/record_reader.h"
#include "audio/sample_run.h"

#define AVX2 __attribute__((target("avx2")))

namespace {

// The upper pair of `v` in both halves.
AVX2 inline __m256i upper_pair(__m256i v)
{
    return _mm256_permute2x128_si256(v, v, 0x11);
}

// The running sums of the two pairs: the lower one, and both.
AVX2 inline __m256i pair_sums(__m256i v)
{
    return _mm256_add_epi64(v, _mm256_permute2x128_si256(v, v, 0x08));
}

}  // namespace

namespace {

// What the time pass hands the value pass for each group of four records:
// each record's frame's time less the time of the record before, and the
// place of each record's frame. A record whose gap holds no frame has the
// next record's frame, whose value is stored after its own.
enum : size_t { group_chunk = 64 };
struct group_frames {
    alignas(16) int32_t to_frame[group_chunk][4];
    alignas(16) int32_t place[group_chunk][4];
};

// The deltas of four records (the first 32-bit word of each), byte-swapped.
AVX2 inline __m128i record_deltas(__m256i w)
{
    const __m256i delta_words = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m128i delta_bytes = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    return _mm_shuffle_epi8(_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(w, delta_words)),
                            delta_bytes);
}

// Two records in both halves of a register (a 16-byte load).
AVX2 inline __m256i load_pair(const unsigned char *records)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(records)));
}

// From two records in both halves: the first record's values, left and
// right, in the lower half and the second's in the upper, each in the low
// 32 bits of a 64-bit lane (the big-endian word to the high half, shifted
// down with its sign).
AVX2 inline __m256i pair_values(__m256i w)
{
    const __m256i word_bytes =
        _mm256_setr_epi8(-1, -1, 5, 4, -1, -1, -1, -1, -1, -1, 7, 6, -1, -1, -1, -1, -1, -1, 13, 12,
                         -1, -1, -1, -1, -1, -1, 15, 14, -1, -1, -1, -1);
    return _mm256_srai_epi32(_mm256_shuffle_epi8(w, word_bytes), 16);
}

// From two records in both halves: the first record's delta in both
// 64-bit lanes of the lower half, the second's in the upper.
AVX2 inline __m256i pair_deltas(__m256i w)
{
    const __m256i delta_bytes =
        _mm256_setr_epi8(3, 2, 1, 0, -1, -1, -1, -1, 3, 2, 1, 0, -1, -1, -1, -1, 11, 10, 9, 8, -1,
                         -1, -1, -1, 11, 10, 9, 8, -1, -1, -1, -1);
    return _mm256_shuffle_epi8(w, delta_bytes);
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
    __m128i offsets, before, before_time;
    __m256i held, integral;
};

// The time pass over up to `groups` groups of four records: their times
// and frames, while every delta is at most the fraction step. The frame
// arithmetic is a long chain of conversions; with the values in a pass of
// their own, the chains of many groups overlap. Returns the groups done.
AVX2 size_t time_pass(const unsigned char *records, size_t groups, const run_frame &f,
                      lane_carry &c, group_frames &out)
{
    __m128i offsets = c.offsets, before = c.before, before_time = c.before_time;
    // Unsigned comparison by signed comparison of values with the top bit flipped.
    const __m128i top_bit = _mm_set1_epi32(INT32_MIN);
    const __m128i longest = _mm_set1_epi32((int32_t)((uint32_t)f.fraction_step ^ 0x80000000u));
    const clock_lanes clock(f.a);
    const __m128i first_place = _mm_set1_epi32(1 - (int32_t)f.in_second);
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
        __m128i now, now_time;
        clock.frames_before(_mm_max_epi32(times, _mm_setzero_si128()), now, now_time);
        __m128i frame = _mm_alignr_epi8(now, before, 12);
        __m128i frame_time = _mm_alignr_epi8(now_time, before_time, 12);
        before = now;
        before_time = now_time;
        // The frame's time less the time of the record before.
        _mm_store_si128(reinterpret_cast<__m128i *>(out.to_frame[g]),
                        _mm_sub_epi32(frame_time, times_before));
        _mm_store_si128(reinterpret_cast<__m128i *>(out.place[g]),
                        _mm_add_epi32(frame, first_place));
    }
    c.offsets = offsets;
    c.before = before;
    c.before_time = before_time;
    return g;
}

// The value pass over the groups the time pass did: F at each record's
// frame, into the frame's place; a place that holds no frame is written
// again by a later record.
AVX2 void value_pass(const unsigned char *records, size_t groups, const group_frames &in,
                     lane_carry &c, run_integrals &at)
{
    __m256i held = c.held, integral = c.integral;
    const __m256i first_two = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1),
                  last_two = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
    for (size_t g = 0; g < groups; g++) {
        const unsigned char *r = records + 4 * g * event_bytes;
        __m256i w01 = load_pair(r), w23 = load_pair(r + 2 * event_bytes);
        __m256i to_frame = _mm256_castsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i *>(in.to_frame[g])));
        // The values, left and right of records 0 and 1, then of 2 and 3;
        // the values held before each record; the deltas and the frames'
        // distances likewise in pairs.
        __m256i v01 = pair_values(w01), v23 = pair_values(w23);
        __m256i held01 = _mm256_permute2x128_si256(v01, held, 0x03);
        __m256i held23 = _mm256_permute2x128_si256(v01, v23, 0x21);
        held = v23;
        __m256i delta01 = pair_deltas(w01), delta23 = pair_deltas(w23);
        __m256i to_frame01 = _mm256_permutevar8x32_epi32(to_frame, first_two);
        __m256i to_frame23 = _mm256_permutevar8x32_epi32(to_frame, last_two);

        // F at each record, and at each record's frame from F at the
        // record before (F at the record less the values held times the delta).
        __m256i step01 = _mm256_mul_epi32(held01, delta01);
        __m256i step23 = _mm256_mul_epi32(held23, delta23);
        __m256i sum01 = pair_sums(step01);
        __m256i sum23 = _mm256_add_epi64(pair_sums(step23), upper_pair(sum01));
        __m256i at01 = _mm256_add_epi64(integral, sum01), at23 = _mm256_add_epi64(integral, sum23);
        integral = _mm256_add_epi64(integral, upper_pair(sum23));
        __m256i frame01 =
            _mm256_add_epi64(_mm256_sub_epi64(at01, step01), _mm256_mul_epi32(held01, to_frame01));
        __m256i frame23 =
            _mm256_add_epi64(_mm256_sub_epi64(at23, step23), _mm256_mul_epi32(held23, to_frame23));

        const int32_t *place = in.place[g];
        auto store = [&](int32_t p, __m128i v) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(at.f + 2 * p), v);
        };
        store(place[0], _mm256_castsi256_si128(frame01));
        store(place[1], _mm256_extracti128_si256(frame01, 1));
        store(place[2], _mm256_castsi256_si128(frame23));
        store(place[3], _mm256_extracti128_si256(frame23, 1));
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
    lane_carry lanes = {
        _mm_set1_epi32((int32_t)(int64_t)(c.time - f.second)), _mm_set1_epi32((int32_t)c.before),
        _mm_set1_epi32((int32_t)f.a.fraction(c.before)),
        _mm256_setr_epi64x(c.held[0], c.held[1], c.held[0], c.held[1]),
        _mm256_setr_epi64x(c.integral[0], c.integral[1], c.integral[0], c.integral[1])};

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
    // The values lie in the low 32 bits of their lanes.
    c.held = integer_pair{_mm256_extract_epi32(lanes.held, 4), _mm256_extract_epi32(lanes.held, 6)};
    c.integral = integer_pair{_mm256_extract_epi64(lanes.integral, 0),
                              _mm256_extract_epi64(lanes.integral, 1)};
    return j;
}

// Four differences a - b of 64-bit integers, as doubles: each below 2^51
// in magnitude, so that added to the bits of 1.5 * 2^52 it gives the bits
// of 1.5 * 2^52 plus the difference, an exact double, from which 1.5 *
// 2^52 is then taken exactly.
AVX2 static inline __m256d difference(const int64_t *a, const int64_t *b)
{
    const __m256d shift = _mm256_set1_pd(0x1.8p52);
    __m256i d = _mm256_sub_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(a)),
                                 _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b)));
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(d, _mm256_castpd_si256(shift))),
                         shift);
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
    out.area[0] = (double)(at.f[2] - at.f[0]);
    out.area[1] = (double)(at.f[3] - at.f[1]);
    // The fractions of frames k to k + 3 (below 10^9, so 32 bits), and of
    // the frame before them in the top lane of `before`.
    __m128i before = _mm_set1_epi32((int32_t)f.a.fraction(f.in_second));
    // The frames as doubles, which count on exactly.
    __m256d i = _mm256_add_pd(_mm256_set1_pd((double)(f.in_second + 1)),
                              _mm256_setr_pd(0.0, 1.0, 2.0, 3.0));
    size_t k = 1;
    for (; k + 4 <= made; k += 4) {
        const int64_t *p = at.f + 2 * k;
        _mm256_storeu_pd(out.area + 2 * k, difference(p + 2, p));
        _mm256_storeu_pd(out.area + 2 * k + 4, difference(p + 6, p + 4));
        __m128i now = clock.fraction(i);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out.period + k),
                         _mm_sub_epi32(now, _mm_alignr_epi8(now, before, 12)));
        before = now;
        i = _mm256_add_pd(i, _mm256_set1_pd(4.0));
    }
    return k;
}
