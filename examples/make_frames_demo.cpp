// Writes a few seconds of a moving picture as raw RGBx frames (red, green,
// blue, 0; row by row), the input reelpack expects.
//   make_frames_demo <out.rgbx> [<width> <height> <frames>]
// Defaults: 256 x 192 pixels, 90 frames (3 s at 30 frames a second).
#include "demo_arguments.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

static unsigned long number(const char *text)
{
    char *end;
    unsigned long v = std::strtoul(text, &end, 10);
    if (*end != '\0' || v == 0 || v > 4096) {
        std::fprintf(stderr, "make_frames_demo: bad number '%s'\n", text);
        std::exit(1);
    }
    return v;
}

int main(int argc, char **argv)
{
    static const char usage[] = "usage: %s <out.rgbx> [<width> <height> <frames>]\n";
    if (refuse_options(argc, argv, usage))
        return 1;
    if (argc != 2 && argc != 5) {
        std::fprintf(stderr, usage, argv[0]);
        return 1;
    }
    const int w = argc == 5 ? (int)number(argv[2]) : 256;
    const int h = argc == 5 ? (int)number(argv[3]) : 192;
    const int frames = argc == 5 ? (int)number(argv[4]) : 90;
    std::FILE *out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "make_frames_demo: can't open %s\n", argv[1]);
        return 1;
    }
    std::vector<unsigned char> row(4 * (size_t)w);
    const int r = h / 8 + 1;  // the ball's radius
    for (int k = 0; k < frames; k++) {
        // A ball bouncing between the walls over colour bands drifting left.
        int span_x = w - 2 * r, span_y = h - 2 * r;
        int px = span_x > 0 ? (k * 5) % (2 * span_x) : 0,
            py = span_y > 0 ? (k * 3) % (2 * span_y) : 0;
        int cx = r + (px < span_x ? px : 2 * span_x - px);
        int cy = r + (py < span_y ? py : 2 * span_y - py);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                unsigned char *p = &row[4 * (size_t)x];
                int dx = x - cx, dy = y - cy;
                bool ball = dx * dx + dy * dy <= r * r;
                int band = (x + 2 * k) / 16, stripe = y / 16;
                p[0] = ball ? 255 : (unsigned char)(band * 37);
                p[1] = ball ? 220 : (unsigned char)(stripe * 23);
                p[2] = ball ? 40 : (unsigned char)(128 + 127 * ((band + stripe) % 2));
                p[3] = 0;
            }
            if (std::fwrite(row.data(), 1, row.size(), out) != row.size()) {
                std::fprintf(stderr, "make_frames_demo: can't write %s\n", argv[1]);
                return 1;
            }
        }
    }
    if (std::fclose(out) != 0) {
        std::fprintf(stderr, "make_frames_demo: can't close %s\n", argv[1]);
        return 1;
    }
    return 0;
}
