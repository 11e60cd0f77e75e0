// Writes a PCM audio dump for the benchmark: a record every 1/48000 s (the
// instants of a 48 kHz recorder on the exact nanosecond clock, so the deltas
// go 20833, 20833, 20834) with samples that change every record; the same
// with each record's time moved by up to 1 us either way (a recorder on a
// real clock); or the same duration as 44.1 kHz raw stereo for the peer
// tools.
//   audio_make_dump dump|jitter|raw <seconds> <file>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static int16_t sample(uint64_t i, int channel)
{
    // Two tones and a little noise, loud enough that 5 dB of gain (a factor
    // of 3.16) clips about one sample in twenty, at the peaks of the tones.
    double t = (double)i / 48000.0;
    double v = 7000.0 * std::sin(2 * M_PI * (220.0 + 110.0 * channel) * t) +
               4200.0 * std::sin(2 * M_PI * 1234.5 * t) + (double)((i * 2654435761u >> 7) & 1023) -
               512;
    return (int16_t)v;
}

int main(int argc, char **argv)
{
    bool jitter = argc == 4 && strcmp(argv[1], "jitter") == 0;
    bool dump = argc == 4 && (jitter || strcmp(argv[1], "dump") == 0);
    if (argc != 4 || (!dump && strcmp(argv[1], "raw") != 0)) {
        fprintf(stderr, "usage: %s dump|jitter|raw <seconds> <file>\n", argv[0]);
        return 1;
    }
    uint64_t seconds = strtoull(argv[2], nullptr, 10);
    FILE *f = fopen(argv[3], "wb");
    if (!f) {
        perror(argv[3]);
        return 1;
    }
    uint64_t rate = dump ? 48000 : 44100;
    uint64_t count = seconds * rate;
    std::vector<unsigned char> block;
    uint64_t previous = 0, state = 1;
    for (uint64_t i = 0; i < count; i++) {
        int16_t l = sample(i, 0), r = sample(i, 1);
        if (dump) {
            uint64_t at = i / rate * 1000000000 + i % rate * 1000000000 / rate;
            if (jitter && i > 0) {
                // -1000 to 1000 ns from a small generator; the records stay in order.
                state = state * 6364136223846793005u + 1442695040888963407u;
                at = at + (state >> 33) % 2001 - 1000;
            }
            uint32_t delta = (uint32_t)(at - previous);
            previous = at;
            unsigned char rec[8] = {(unsigned char)(delta >> 24),      (unsigned char)(delta >> 16),
                                    (unsigned char)(delta >> 8),       (unsigned char)delta,
                                    (unsigned char)((uint16_t)l >> 8), (unsigned char)l,
                                    (unsigned char)((uint16_t)r >> 8), (unsigned char)r};
            block.insert(block.end(), rec, rec + 8);
        } else {
            unsigned char fr[4] = {(unsigned char)l, (unsigned char)((uint16_t)l >> 8),
                                   (unsigned char)r, (unsigned char)((uint16_t)r >> 8)};
            block.insert(block.end(), fr, fr + 4);
        }
        if (block.size() >= 1 << 20) {
            fwrite(block.data(), 1, block.size(), f);
            block.clear();
        }
    }
    fwrite(block.data(), 1, block.size(), f);
    if (fclose(f) != 0) {
        perror(argv[3]);
        return 1;
    }
    return 0;
}
