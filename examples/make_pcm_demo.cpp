// Writes a few seconds of a PCM audio dump the way a recorder does: each
// record carries the stereo sample that the sound device produced at that
// instant, and the instants are irregular (a nominal 48 kHz clock with
// jitter, a few late bursts). The music: a little arpeggio of plucked
// tones over a soft bass, panned left and right.
//   make_pcm_demo <file>
#include "demo_arguments.h"
#include "common/bigendian.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const double pi = 3.14159265358979323846;

struct note {
    double start, length, frequency, pan;  // seconds, seconds, Hz, 0 left to 1 right
};

// A plucked tone: a few harmonics under a fast attack and an exponential decay.
double pluck(double t, double frequency)
{
    if (t < 0)
        return 0;
    double envelope = std::min(1.0, t / 0.005) * std::exp(-3.0 * t);
    return envelope * (std::sin(2 * pi * frequency * t) + 0.5 * std::sin(4 * pi * frequency * t) +
                       0.25 * std::sin(6 * pi * frequency * t));
}

}  // namespace

int main(int argc, char **argv)
{
    static const char usage[] = "usage: %s <file>\n";
    if (refuse_options(argc, argv, usage))
        return 1;
    if (argc != 2) {
        fprintf(stderr, usage, argv[0]);
        return 1;
    }
    // A minor - F - C - G, one bar each of eight notes, two bars a chord.
    const double chords[4][3] = {{220.00, 261.63, 329.63},
                                 {174.61, 220.00, 261.63},
                                 {261.63, 329.63, 392.00},
                                 {196.00, 246.94, 293.66}};
    std::vector<note> notes;
    const double beat = 0.125;
    for (int bar = 0; bar < 4; bar++)
        for (int i = 0; i < 8; i++) {
            const double *c = chords[bar];
            double f = c[i % 3] * (i >= 3 && i < 6 ? 2 : 1);
            notes.push_back({bar * 8 * beat + i * beat, 0.6, f, (i % 4) / 3.0});
        }
    for (int bar = 0; bar < 4; bar++)
        notes.push_back({bar * 8 * beat, 1.2, chords[bar][0] / 2, 0.5});
    const double duration = 4 * 8 * beat + 0.8;

    std::vector<unsigned char> out;
    uint64_t previous = 0, t_ns = 0;
    srand(7);
    while (t_ns < (uint64_t)(duration * 1e9)) {
        double t = t_ns / 1e9, left = 0, right = 0;
        for (const note &n : notes) {
            if (t < n.start || t > n.start + n.length + 1.0)
                continue;
            double v = pluck(t - n.start, n.frequency);
            left += v * (1 - n.pan);
            right += v * n.pan;
        }
        unsigned char record[8];
        put_be32(record, (uint32_t)(t_ns - previous));
        put_be16(record + 4,
                 (uint16_t)(int16_t)std::lround(std::max(-1.0, std::min(1.0, left / 3)) * 30000));
        put_be16(record + 6,
                 (uint16_t)(int16_t)std::lround(std::max(-1.0, std::min(1.0, right / 3)) * 30000));
        out.insert(out.end(), record, record + 8);
        previous = t_ns;
        // The next instant: 1/48000 s, give or take a few microseconds, and
        // now and then a burst of samples that arrive late, close together.
        uint64_t step = 20833 + (uint64_t)(rand() % 4001) - 2000;
        if (rand() % 5000 == 0)
            step += 300000;
        t_ns += step;
    }
    FILE *f = fopen(argv[1], "wb");
    if (!f || fwrite(out.data(), 1, out.size(), f) != out.size() || fclose(f) != 0) {
        perror(argv[1]);
        return 1;
    }
    return 0;
}
