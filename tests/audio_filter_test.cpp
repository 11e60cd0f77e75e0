// The sample stage: filter terms, delay, gain, clipping and truncation;
// the box average and the clipping of a block on every path, and the
// filter's loops of fixed length.
#include "audio/box_average.h"
#include "audio/frame_stages.h"
#include "audio/sample_stage.h"
#include "common/cpu.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A filter_state built as the engine builds it.
struct stage {
    filter f;
    filter_storage storage;
    filter_state s;
    uint64_t clipped = 0;
    double gain = 1.0;

    stage(std::vector<double> numerator, std::vector<double> denominator, uint32_t delay = 0)
    {
        f.numerator = std::move(numerator);
        f.denominator = std::move(denominator);
        f.delay = delay;
        // The coefficients and the delay must be in f before this call, because the state is built
        // from the filter as it stands then.
        s = make_filter_state(&f, storage);
    }
    stereo_sample run_pair(int16_t left, int16_t right, double volume_left = 1.0,
                           double volume_right = 1.0)
    {
        return do_filter(s, gain, volume_left, volume_right, {left, right}, clipped);
    }
    // The same sample on both channels, which must agree; the left value.
    int16_t run(int16_t sample, double volume = 1.0)
    {
        stereo_sample v = run_pair(sample, sample, volume, volume);
        EXPECT_EQ(v.left, v.right);
        return v.left;
    }
    // run() feeds one sample to both channels, so each clip it causes is counted twice, and
    // halving gives the count for one. After run_pair() with unequal samples the half has no such
    // meaning.
    uint64_t clipped_per_channel() const { return clipped / 2; }
    std::vector<int16_t> run(const std::vector<int16_t> &samples)
    {
        std::vector<int16_t> out;
        for (int16_t x : samples)
            out.push_back(run(x));
        return out;
    }
};

}  // namespace

TEST(do_filter, filter_terms_and_delay)
{
    // a is the numerator, b the denominator. A delay mutes the first outputs but does not shift
    // the rest: with 0.25, 0.5, 0.25 and delay 1 the second output is already 0.25 * 800 + 0.5 *
    // 400 = 400. Fractions are cut toward zero, as in (3000 - 1001) / 2 = 999.5 giving 999 and -3
    // / 2 giving -1.
    struct {
        const char *name;
        std::vector<double> a, b;
        uint32_t delay;
        std::vector<int16_t> in, out;
    } cases[] = {
        {"identity", {1}, {1}, 0, {1000, -7, 32767, -32768}, {1000, -7, 32767, -32768}},
        {"0.5,0.5", {0.5, 0.5}, {1}, 0, {1000, 3000, 3000, -1001}, {500, 2000, 3000, 999}},
        {"0.25,=0.5,0.25",
         {0.25, 0.5, 0.25},
         {1},
         1,
         {400, 800, 1200, 0, 0},
         {0, 400, 800, 800, 300}},
        {"/2", {1}, {2}, 0, {1000, -3, 3}, {500, -1, 1}},
        {"1,/1,/-0.9", {1}, {1, -0.9}, 0, {1000, 0, 0, 0, 0}, {1000, 900, 810, 729, 656}},
        {"1,/2,/-1", {1}, {2, -1}, 0, {1000, 0, 0}, {500, 250, 125}},
        {"0,=1 (pure delay)", {0, 1}, {1}, 1, {10, 20, 30}, {0, 10, 20}},
    };
    for (const auto &c : cases) {
        // A new stage for each case, so that no history passes from one to the next; within a case
        // the samples share one.
        stage st(c.a, c.b, c.delay);
        EXPECT_EQ(st.run(c.in), c.out) << c.name;
        EXPECT_EQ(st.clipped, 0u) << c.name;
    }
}

TEST(do_filter, channels_keep_separate_histories)
{
    // The muted first frame enters the input history but leaves no output to feed back. The second
    // left value is therefore 0.5 * 3000 + 0.5 * 1000 = 2000; had an output of 500 been
    // remembered, it would be 2250.
    stage st({0.5, 0.5}, {1, -0.5}, 1);
    stereo_sample v = st.run_pair(1000, -2000);
    EXPECT_EQ(v.left, 0);
    EXPECT_EQ(v.right, 0);
    v = st.run_pair(3000, -4000);
    EXPECT_EQ(v.left, 2000);
    EXPECT_EQ(v.right, -3000);
    v = st.run_pair(0, 0);
    // Half the previous input, 3000, plus half the previous output, 2000; the right channel does
    // the same with -4000 and -3000.
    EXPECT_EQ(v.left, 1500 + 1000);
    EXPECT_EQ(v.right, -2000 - 1500);
    EXPECT_EQ(st.s.primed, 1u);
}

TEST(do_filter, clips_counts_and_truncates_toward_zero)
{
    // A single coefficient on the sample 1 puts the result exactly where wanted.
    struct {
        // The limit is tested before the fraction is dropped: 32767.5 would truncate to a valid
        // 32767, yet it counts as clipped.
        double r;
        int16_t out;
        uint64_t clipped;
    } cases[] = {
        {32767.5, 32767, 1},    {32767.0, 32767, 0}, {-32768.0, -32768, 0}, {-32768.5, -32768, 1},
        {-2.7, -2, 0},          {2.7, 2, 0},         {-0.5, 0, 0},          {INFINITY, 32767, 1},
        {-INFINITY, -32768, 1}, {1e300, 32767, 1},
    };
    for (const auto &c : cases) {
        stage st({c.r}, {1});
        EXPECT_EQ(st.run(1), c.out) << c.r;
        EXPECT_EQ(st.clipped_per_channel(), c.clipped) << c.r;
    }
}

TEST(do_filter, long_histories_keep_their_order)
{
    // Four taps and three feedback terms over many frames, against the
    // difference equation written out with plain arrays.
    std::vector<double> a = {0.5, -0.25, 0.125, 2}, b = {1.5, 0.5, -0.25, 0.125};
    stage st(a, b, 2);
    std::vector<double> x(300), y(300, 0.0);
    // The subtraction is unsigned and wraps for remainders below 1000; the cast to int16_t brings
    // the negative value back, so k = 0 gives -1000. The inputs stay within -1000 to 1000.
    for (size_t k = 0; k < x.size(); k++)
        x[k] = (double)(int16_t)((k * 7919) % 2001 - 1000);
    for (size_t k = 0; k < x.size(); k++) {
        int16_t got = st.run((int16_t)x[k]);
        // With a delay of 2 the first two frames are silent, and y keeps its zeros there.
        if (k < 2) {
            EXPECT_EQ(got, 0);
            continue;
        }
        double s = 0.0;
        for (size_t i = 0; i < a.size(); i++)
            s += a[i] * (k >= i ? x[k - i] : 0.0);
        double feedback = 0.0;
        // Feedback reaches back no further than y[2], the first real output: at k = 3 only j = 1
        // contributes. The test on k also keeps k - j from wrapping below zero.
        for (size_t j = 1; j < b.size(); j++)
            feedback += b[j] * (k >= j + 2 ? y[k - j] : 0.0);
        // y holds the result before clipping and truncation, since that is what feeds back; b[0]
        // divides the input and feedback sums alike.
        y[k] = (s - feedback) / b[0];
        int16_t want = y[k] > 32767 ? 32767 : y[k] < -32768 ? -32768 : (int16_t)y[k];
        ASSERT_EQ(got, want) << k;
    }
}

TEST(do_filter, gain_and_volume)
{
    stage st({1}, {1});
    st.gain = 10.0;
    EXPECT_EQ(st.run(4000), 32767);
    EXPECT_EQ(st.clipped_per_channel(), 1u);
    EXPECT_EQ(st.run(-3276), -32760);
    st.gain = 1.0;
    // 1000 * 128 / 255 is about 501.96, truncated to 501. Volume acts on each channel separately,
    // and the clip count stays at 1 from the first sample.
    stereo_sample v = st.run_pair(1000, 1000, 1.0, 128.0f / 255.0f);
    EXPECT_EQ(v.left, 1000);
    EXPECT_EQ(v.right, 501);
    EXPECT_EQ(st.clipped_per_channel(), 1u);
}

TEST(do_filter, a_result_that_is_not_a_number_is_written_as_zero_and_counted)
{
    // A single denominator term means no feedback, so the NaN from the first sample cannot spoil
    // the second.
    stage zero_b0({1}, {0});
    EXPECT_EQ(zero_b0.run(0), 0);      // 0 / 0
    EXPECT_EQ(zero_b0.run(5), 32767);  // 5 / 0 is infinite
    EXPECT_EQ(zero_b0.clipped_per_channel(), 2u);

    stage infinite_gain({1}, {1});
    // Infinity times 0 is NaN, while infinity times -1 is negative infinity and clips to the lower
    // limit.
    infinite_gain.gain = INFINITY;
    EXPECT_EQ(infinite_gain.run(0), 0);
    EXPECT_EQ(infinite_gain.run(-1), -32768);
    EXPECT_EQ(infinite_gain.clipped_per_channel(), 2u);
}

namespace {

// Runs `f` on each path the processor has: plain, then AVX2 where there is one.
template <typename F> void on_each_path(F f)
{
    for (cpu_level level : {cpu_level::plain, cpu_level::avx2}) {
        if (level > cpu_ceiling())
            continue;
        // The earlier limit is put back after f. A failing ASSERT inside the lambda returns from
        // the lambda alone, so the restoring call still runs and later tests keep their path.
        cpu_level before = cpu_limit(level);
        f(level);
        cpu_limit(before);
    }
}

std::vector<int16_t> frames_as_values(const std::vector<unsigned char> &out)
{
    // Samples are read low byte first, so 0xFF 0x7F becomes 32767. Comparing i + 1 with the size,
    // not i with size - 1, keeps an empty vector from wrapping.
    std::vector<int16_t> v;
    for (size_t i = 0; i + 1 < out.size(); i += 2)
        v.push_back((int16_t)(out[i] | out[i + 1] << 8));
    return v;
}

}  // namespace

TEST(box_frames, every_path_gives_the_integer_quotient_truncated_toward_zero)
{
    const int64_t averages[] = {-32768, -32767, -4000, -2, -1, 0, 1, 2, 3276, 4000, 32766, 32767};
    const uint32_t periods[] = {1, 3, 22675, 22676, 1000000000};
    // Areas at, just above and just below the multiples of the period, as
    // far as a mean of 16-bit values reaches; blocks of every length up to
    // nine frames, so that every value comes at every place of a vector.
    std::vector<int64_t> areas;
    // One period per frame, against two areas, left then right; frame n has its areas at 2n and 2n
    // + 1.
    std::vector<uint32_t> frame_periods;
    for (uint32_t period : periods)
        for (int64_t q : averages)
            for (int64_t off : {0, 1, -1}) {
                // The right channel's mean is the left's mirrored: -1 - q.
                int64_t left = q * (int64_t)period + off, right = (-1 - q) * (int64_t)period - off;
                // Drops areas whose mean would leave the 16-bit range: for period 3 and q =
                // -32768, an offset of -1 gives -98305, below the limit of -98304.
                if (left < -32768 * (int64_t)period || left > 32767 * (int64_t)period ||
                    right < -32768 * (int64_t)period || right > 32767 * (int64_t)period)
                    continue;
                areas.push_back(left);
                areas.push_back(right);
                frame_periods.push_back(period);
            }
    on_each_path([&](cpu_level level) {
        for (size_t length = 1; length <= 9; length++)
            for (size_t at = 0; at + length <= frame_periods.size(); at++) {
                frame_areas a;
                for (size_t k = 0; k < length; k++) {
                    a.area[2 * k] = areas[2 * (at + k)];
                    a.area[2 * k + 1] = areas[2 * (at + k) + 1];
                    a.period[k] = frame_periods[at + k];
                }
                // One spare frame of 0xAA follows the block for the check below.
                std::vector<unsigned char> out(4 * length + 4, 0xAA);
                box_frames(a, length, out.data());
                std::vector<int16_t> got = frames_as_values(out);
                for (size_t i = 0; i < 2 * length; i++) {
                    int64_t area = areas[2 * at + i], period = a.period[i / 2];
                    // C++ integer division truncates toward zero, which makes it the reference: -2
                    // / 3 is 0 and -4 / 3 is -1, where rounding down would give -1 and -2.
                    ASSERT_EQ(got[i], (int16_t)(area / period))
                        << area << " / " << period << ", level " << (int)level;
                }
                // Nothing is written beyond the frames.
                ASSERT_EQ(got[2 * length], (int16_t)0xAAAA);
                // The same values as doubles for the sample stage, 0 as 0.0.
                double v[18];
                box_values(a, length, v);
                for (size_t i = 0; i < 2 * length; i++) {
                    double want = (double)got[i];
                    // Compared as bytes because -0.0 == 0.0 would hide a negative zero, for
                    // instance from an area of -1 over a period of 3.
                    ASSERT_EQ(memcmp(&v[i], &want, sizeof want), 0)
                        << v[i] << " for " << areas[2 * at + i] << ", level " << (int)level;
                }
            }
    });
}

TEST(clip_frames, a_clip_at_every_place_of_a_vector_is_written_and_counted)
{
    // Values the stage keeps, and values it clips, with what each gives.
    const struct {
        double y;
        int16_t out;
    } kept[] = {{32767.0, 32767}, {-32768.0, -32768}, {-2.7, -2}, {2.7, 2}, {-0.5, 0}},
      clips[] = {{32767.5, 32767}, {-32768.5, -32768}, {INFINITY, 32767}, {-INFINITY, -32768},
                 {NAN, 0},         {1e300, 32767},     {-1e300, -32768}};
    on_each_path([&](cpu_level level) {
        for (size_t frames = 1; frames <= 9; frames++)
            for (size_t at = 0; at < 2 * frames; at++)
                for (const auto &c : clips) {
                    std::vector<double> y(2 * frames);
                    std::vector<int16_t> want(2 * frames);
                    for (size_t i = 0; i < y.size(); i++) {
                        y[i] = i == at ? c.y : kept[i % 5].y;
                        want[i] = i == at ? c.out : kept[i % 5].out;
                    }
                    std::vector<unsigned char> out(4 * frames);
                    // Starting from 5 shows that the count is added to and not overwritten; one
                    // clipped value adds one, whichever channel it is on.
                    uint64_t clipped = 5;
                    clip_frames(y.data(), frames, 1.0, out.data(), clipped);
                    ASSERT_EQ(frames_as_values(out), want)
                        << c.y << " at " << at << " of " << frames << ", level " << (int)level;
                    ASSERT_EQ(clipped, 6u) << c.y << " at " << at << ", level " << (int)level;
                }
    });
    // The gain comes first: 4000 and -3277 times 10 clip, 3276 does not.
    on_each_path([](cpu_level) {
        // -3277 * 10 = -32770 lies just past the lower limit, and 0.5 * 10 = 5 shows that nothing
        // is truncated before the gain.
        const double y[8] = {4000, -3277, 3276, -3276, 0, 1, -1, 0.5};
        unsigned char out[16];
        uint64_t clipped = 0;
        clip_frames(y, 4, 10.0, out, clipped);
        std::vector<unsigned char> bytes(out, out + 16);
        EXPECT_EQ(frames_as_values(bytes),
                  (std::vector<int16_t>{32767, -32768, 32760, -32760, 0, 10, -10, 5}));
        EXPECT_EQ(clipped, 2u);
    });
}

TEST(filter_frames, loops_of_fixed_length_give_the_general_loop_s_bytes)
{
    // Every length with a loop of its own, and longer ones, with and
    // without delay, over blocks of uneven lengths; against the general
    // loop frame by frame, bit for bit.
    const double a[] = {0.25, -0.5, 0.125, 1.5, -0.75, 0.3, 0.2};
    const double b[] = {1.5, -0.9, 0.4, -0.1, 0.05};
    std::vector<double> x;
    // Every third value is halved, so some inputs have a fraction: k = 3 gives -9011 * 0.5 =
    // -4505.5.
    for (int k = 0; k < 3000; k++)
        x.push_back((double)(int16_t)((k * 7919) % 65536 - 32768) * (k % 3 ? 1.0 : 0.5));
    for (uint32_t n = 1; n <= 7; n++)
        for (uint32_t m = 1; m <= 5; m++)
            for (uint32_t delay : {0u, n - 1}) {
                // Two stages with the same coefficients but separate histories, one for each way
                // of filtering.
                stage fast(std::vector<double>(a, a + n), std::vector<double>(b, b + m), delay);
                stage general(std::vector<double>(a, a + n), std::vector<double>(b, b + m), delay);
                // filter_frames overwrites v with its results, so x is kept as the input for the
                // general loop.
                std::vector<double> v;
                for (double value : x) {
                    v.push_back(value);
                    v.push_back(-value);
                }
                size_t primed = 0;
                // Lengths run 1, 3, 9 and so on up to 729, then 2187 % 1024 = 139. A power of
                // three is odd, so the remainder is never 0 and the loop always advances; the last
                // block is cut to what is left.
                for (size_t k = 0, length = 1; k < x.size();
                     k += length, length = length * 3 % 1024) {
                    size_t count = std::min(length, x.size() - k);
                    size_t p = filter_frames(fast.s, v.data() + 2 * k, count);
                    // Priming may span blocks: a delay of 6 takes 1, 3 and 2 frames from the first
                    // three. A block may report priming frames only if every frame before it was
                    // one too.
                    EXPECT_TRUE(p == 0 || primed == k) << "priming comes first";
                    primed += p;
                }
                EXPECT_EQ(primed, delay) << n << " " << m;
                for (size_t k = 0; k < x.size(); k++) {
                    channel_pair y = {0.0, 0.0};
                    // While priming, filter_step returns false and gives no output to compare.
                    if (!filter_step(general.s, channel_pair{x[k], -x[k]}, y))
                        continue;
                    ASSERT_EQ(memcmp(&y, &v[2 * k], sizeof y), 0)
                        << "frame " << k << " of " << n << " " << m << " " << delay;
                }
            }
}
