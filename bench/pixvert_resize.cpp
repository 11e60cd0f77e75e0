// Times resize_frame alone, on frames already in memory, for both passes'
// paths: pixvert_resize [<frames>]. Prints milliseconds per frame and
// frames per second for each case and path, best of 3 runs.
#include "common/cpu.h"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "frametools/resize.h"

namespace {

// SW and SH size the source pictures, W and H the output; algorithm goes to resize_frame
// unchanged.
struct size_case {
    const char *name;
    uint32_t SW, SH, W, H, algorithm;
};

// Moving colour bands and a bright square: not noise, not flat.
std::vector<uint32_t> picture(uint32_t w, uint32_t h, uint32_t k)
{
    std::vector<uint32_t> p(size_t(w) * h);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            // The unsigned subtraction wraps at 2^32, not at w: with w = 640, k = 1 and x = 0 it
            // gives 4294967293 % 640 = 253, outside the square. Downwards the square does wrap, so
            // row 479 of 480 belongs to it at k = 1.
            bool square = (x - k * 3) % w < 64 && (y + k) % h < 64;
            uint32_t r = square ? 250 : ((x + 2 * k) / 16 * 37) & 255;
            uint32_t g = square ? 240 : (y / 16 * 23 + x) & 255;
            uint32_t b = square ? 20 : (x * y + k) & 255;
            // Each channel is at most 255, so the shifted values can't overlap, and the top byte
            // stays 0.
            p[size_t(y) * w + x] = r << 16 | g << 8 | b;
        }
    return p;
}

double seconds_per_frame(cpu_level path, const size_case &c, uint32_t frames)
{
    std::vector<std::vector<uint32_t>> sources;
    for (uint32_t k = 0; k < 4; k++)
        sources.push_back(picture(c.SW, c.SH, k));
    std::vector<uint8_t> out(size_t(c.W) * c.H * 4);
    resize_state state;
    // The limit holds for the whole process, so the old one is kept here and put back after the
    // runs.
    const cpu_level before = cpu_limit(path);
    // One call before the clock starts keeps costs met only on a first call out of the figures.
    resize_frame(state, out.data(), c.W, c.H, sources[0].data(), c.SW, c.SH, c.algorithm);
    double best = 1e30;
    for (int run = 0; run < 3; run++) {
        auto start = std::chrono::steady_clock::now();
        for (uint32_t k = 0; k < frames; k++)
            resize_frame(state, out.data(), c.W, c.H, sources[k % 4].data(), c.SW, c.SH,
                         c.algorithm);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (s < best)
            best = s;
    }
    cpu_limit(before);
    resize_state_release(state);
    // best covers a whole run: 0.5 s for 100 frames gives 0.005 s.
    return best / frames;
}

}  // namespace

int main(int argc, char **argv)
{
    const uint32_t frames = argc > 1 ? uint32_t(std::atoi(argv[1])) : 100;
    const size_case cases[] = {
        {"640x480 -> 1280x960 lanczos3", 640, 480, 1280, 960, 3},
        {"640x480 -> 320x240 average", 640, 480, 320, 240, 0},
        {"640x480 -> 1280x960 average", 640, 480, 1280, 960, 0},
        {"640x480 -> 320x240 lanczos3", 640, 480, 320, 240, 3},
    };
    for (const size_case &c : cases) {
        double plain = seconds_per_frame(cpu_level::plain, c, frames);
        std::printf("resize %-30s plain %7.3f ms (%6.0f frames/s)", c.name, plain * 1e3, 1 / plain);
        // Without this test cpu_limit would clamp the request to plain, and the second column
        // would time the plain path again.
        if (cpu_ceiling() >= cpu_level::avx2) {
            double avx2 = seconds_per_frame(cpu_level::avx2, c, frames);
            std::printf("  avx2 %7.3f ms (%6.0f frames/s)  %.2f x", avx2 * 1e3, 1 / avx2,
                        plain / avx2);
        }
        std::printf("\n");
    }
    return 0;
}
