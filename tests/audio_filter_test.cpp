// The sample stage: filter terms, delay, gain, clipping and truncation.
#include "audio/pcm_frame.h"
#include "audio/sample_stage.h"

#include <cmath>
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
    struct {
        const char *name;
        std::vector<double> a, b;
        uint32_t delay;
        std::vector<int16_t> in, out;
    } cases[] = {
        {"identity", {1}, {1}, 0, {1000, -7, 32767, -32768}, {1000, -7, 32767, -32768}},
        {"0.5,0.5", {0.5, 0.5}, {1}, 0, {1000, 3000, 3000, -1001}, {500, 2000, 3000, 999}},
        {"0.25,=0.5,0.25", {0.25, 0.5, 0.25}, {1}, 1, {400, 800, 1200, 0, 0}, {0, 400, 800, 800, 300}},
        {"/2", {1}, {2}, 0, {1000, -3, 3}, {500, -1, 1}},
        {"1,/1,/-0.9", {1}, {1, -0.9}, 0, {1000, 0, 0, 0, 0}, {1000, 900, 810, 729, 656}},
        {"1,/2,/-1", {1}, {2, -1}, 0, {1000, 0, 0}, {500, 250, 125}},
        {"0,=1 (pure delay)", {0, 1}, {1}, 1, {10, 20, 30}, {0, 10, 20}},
    };
    for (const auto &c : cases) {
        stage st(c.a, c.b, c.delay);
        EXPECT_EQ(st.run(c.in), c.out) << c.name;
        EXPECT_EQ(st.clipped, 0u) << c.name;
    }
}

TEST(do_filter, channels_keep_separate_histories)
{
    stage st({0.5, 0.5}, {1, -0.5}, 1);
    stereo_sample v = st.run_pair(1000, -2000);
    EXPECT_EQ(v.left, 0);
    EXPECT_EQ(v.right, 0);
    v = st.run_pair(3000, -4000);
    EXPECT_EQ(v.left, 2000);
    EXPECT_EQ(v.right, -3000);
    v = st.run_pair(0, 0);
    EXPECT_EQ(v.left, 1500 + 1000);
    EXPECT_EQ(v.right, -2000 - 1500);
    EXPECT_EQ(st.s.primed, 1u);
}

TEST(do_filter, clips_counts_and_truncates_toward_zero)
{
    // A single coefficient on the sample 1 puts the result exactly where wanted.
    struct {
        double r;
        int16_t out;
        uint64_t clipped;
    } cases[] = {
        {32767.5, 32767, 1}, {32767.0, 32767, 0},   {-32768.0, -32768, 0},
        {-32768.5, -32768, 1}, {-2.7, -2, 0},      {2.7, 2, 0},
        {-0.5, 0, 0},          {INFINITY, 32767, 1}, {-INFINITY, -32768, 1},
        {1e300, 32767, 1},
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
    for (size_t k = 0; k < x.size(); k++)
        x[k] = (double)(int16_t)((k * 7919) % 2001 - 1000);
    for (size_t k = 0; k < x.size(); k++) {
        int16_t got = st.run((int16_t)x[k]);
        if (k < 2) {
            EXPECT_EQ(got, 0);
            continue;
        }
        double s = 0.0;
        for (size_t i = 0; i < a.size(); i++)
            s += a[i] * (k >= i ? x[k - i] : 0.0);
        double feedback = 0.0;
        for (size_t j = 1; j < b.size(); j++)
            feedback += b[j] * (k >= j + 2 ? y[k - j] : 0.0);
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
    stereo_sample v = st.run_pair(1000, 1000, 1.0, 128.0f / 255.0f);
    EXPECT_EQ(v.left, 1000);
    EXPECT_EQ(v.right, 501);
    EXPECT_EQ(st.clipped_per_channel(), 1u);
}

TEST(do_filter, a_result_that_is_not_a_number_is_written_as_zero_and_counted)
{
    stage zero_b0({1}, {0});
    EXPECT_EQ(zero_b0.run(0), 0);       // 0 / 0
    EXPECT_EQ(zero_b0.run(5), 32767);   // 5 / 0 is infinite
    EXPECT_EQ(zero_b0.clipped_per_channel(), 2u);

    stage infinite_gain({1}, {1});
    infinite_gain.gain = INFINITY;
    EXPECT_EQ(infinite_gain.run(0), 0);
    EXPECT_EQ(infinite_gain.run(-1), -32768);
    EXPECT_EQ(infinite_gain.clipped_per_channel(), 2u);
}

TEST(pcm_frame, both_channels_at_once_match_the_portable_stage)
{
    const double gains[] = {1.0, 3.1622776601683795, 0.1, 10.0, -1.0, INFINITY, -INFINITY, NAN, 0.0};
    const int64_t averages[] = {-32768, -32767, -4000, -2, -1, 0, 1, 2, 3276, 4000, 32766, 32767};
    const uint64_t periods[] = {1, 3, 22675, 22676, 1000000000};
    for (uint64_t period : periods)
        for (int64_t l : averages)
            for (int64_t r : averages) {
                // Areas at, just above and just below the multiples of the
                // period, as far as a mean of 16-bit values reaches.
                for (int64_t off : {0, 1, -1}) {
                    int64_t al = l * (int64_t)period + off, ar = r * (int64_t)period - off;
                    auto reachable = [&](int64_t a) {
                        return a >= -32768 * (int64_t)period && a <= 32767 * (int64_t)period;
                    };
                    if (!reachable(al) || !reachable(ar))
                        continue;
                    uint64_t c1 = 0, c2 = 0;
                    ASSERT_EQ(pcm_frame<false>(al, ar, period, 1.0, c1),
                              pcm_frame_portable<false>(al, ar, period, 1.0, c2));
                    for (double g : gains) {
                        ASSERT_EQ(pcm_frame<true>(al, ar, period, g, c1),
                                  pcm_frame_portable<true>(al, ar, period, g, c2))
                            << al << " " << ar << " " << period << " " << g;
                        ASSERT_EQ(c1, c2);
                    }
                }
            }
    uint64_t clipped = 0;
    EXPECT_EQ(pcm_frame_portable<true>(1000, -4000, 1, 10.0, clipped), pack_frame(10000, -32768));
    EXPECT_EQ(clipped, 1u);
}
