// Times the FM chip model the way sonvert drives it: one adlib_getsample
// call with a count of 1 per output frame, register writes between frames
// at the frames their times fall on. Prints the best of <runs> runs, in
// processor time, as a multiple of real time.
//   fm_render worst <seconds> <runs>        every channel and the rhythm section
//   fm_render <dump> <seconds> <runs>       an FM dump, played again and again
#include "common/cpu.h"
#include "common/bigendian.h"
#include "fm/opl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr unsigned rate = 44100;

struct command {
    uint64_t time;  // ns
    uint16_t word, argument;
};

std::vector<command> read_dump(const char *name)
{
    FILE *f = fopen(name, "rb");
    if (!f) {
        fprintf(stderr, "fm_render: can't open %s\n", name);
        exit(1);
    }
    std::vector<unsigned char> bytes;
    unsigned char block[8192];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0)
        bytes.insert(bytes.end(), block, block + n);
    fclose(f);
    std::vector<command> out;
    uint64_t time = 0;
    for (size_t at = 0; bytes.size() - at >= 8;) {
        uint32_t delta = be32(&bytes[at]);
        time += delta;
        if (delta == 0xFFFFFFFF) {
            at += 4;
            continue;
        }
        out.push_back({time, be16(&bytes[at + 4]), be16(&bytes[at + 6])});
        at += 8;
    }
    return out;
}

void apply(opl_chip &chip, const command &c)
{
    if (c.word & 0x0800)
        return;  // volumes act after the chip
    if (c.word == 0x0200) {
        for (unsigned i = 0; i < 512; i++)
            adlib_write(chip, i, 0);
    } else if (c.word <= 0x01FF) {
        adlib_write(chip, c.word, (unsigned char)c.argument);
    }
}

// OPL3 mode, all 18 channels keyed with feedback, vibrato and tremolo on
// every operator, rhythm mode with all five instruments keyed; every
// envelope holds its sustain level, so nothing ever goes off.
void worst_case(opl_chip &chip)
{
    static const unsigned base[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
    adlib_write(chip, 0x105, 1);
    for (unsigned ch = 0; ch < 18; ch++) {
        unsigned bank = ch >= 9 ? 0x100 : 0, k = bank + ch % 9;
        for (unsigned second = 0; second < 2; second++) {
            unsigned o = bank + base[ch % 9] + 3 * second;
            adlib_write(chip, 0x20 + o, 0xE1 + second);
            adlib_write(chip, 0x40 + o, 0x08);
            adlib_write(chip, 0x60 + o, 0xF4);
            adlib_write(chip, 0x80 + o, 0x24);
            adlib_write(chip, 0xE0 + o, (ch + second) % 8);
        }
        adlib_write(chip, 0xC0 + k, 0x3E | ch % 2);
        adlib_write(chip, 0xA0 + k, 0x80 + 13 * ch);
        adlib_write(chip, 0xB0 + k, 0x31);
    }
    adlib_write(chip, 0xBD, 0xFF);
}

// Processor time of this process: on a busy machine the time it was not
// running does not count.
double cpu_seconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// Frame k lies at floor(k / rate) s + floor((k mod rate) * 10^9 / rate) ns.
uint64_t frame_time(uint64_t k)
{
    return k / rate * 1000000000 + k % rate * 1000000000 / rate;
}

// The first frame whose time is `time` or later: a command at that time is
// in force from this frame on.
uint64_t first_frame_at(uint64_t time)
{
    uint64_t k = time / 1000000000 * rate + time % 1000000000 * rate / 1000000000;
    while (k > 0 && frame_time(k - 1) >= time)
        k--;
    while (frame_time(k) < time)
        k++;
    return k;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4 && !(argc == 5 && strcmp(argv[4], "plain") == 0)) {
        fprintf(stderr, "usage: %s worst|<dump> <seconds> <runs> [plain]\n", argv[0]);
        return 1;
    }
    if (argc == 5)
        cpu_limit(cpu_level::plain);  // the plain operator steps only
    bool worst = strcmp(argv[1], "worst") == 0;
    std::vector<command> tune;
    if (!worst) {
        tune = read_dump(argv[1]);
        if (tune.empty()) {
            fprintf(stderr, "fm_render: %s holds no FM commands\n", argv[1]);
            return 1;
        }
    }
    const uint64_t frames = (uint64_t)atoi(argv[2]) * rate;
    const int runs = atoi(argv[3]);
    // The tune again and again, each time one frame period after its end.
    const uint64_t period = worst ? 0 : tune.back().time + 1000000000 / rate;

    double best = 1e30;
    uint64_t checksum = 0;
    opl_chip *chip = opl_create(opl_renderer_from_environment());
    for (int r = 0; r < runs; r++) {
        adlib_init(*chip, rate);
        if (worst)
            worst_case(*chip);
        uint64_t sum = 0;
        size_t next = 0;
        uint64_t offset = 0;
        uint64_t due = worst ? frames : first_frame_at(tune[0].time);
        short buffer[2];
        double start = cpu_seconds();
        for (uint64_t k = 0; k < frames; k++) {
            while (k == due) {
                apply(*chip, tune[next]);
                if (++next == tune.size()) {
                    next = 0;
                    offset += period;
                }
                due = first_frame_at(tune[next].time + offset);
            }
            adlib_getsample(*chip, buffer, 1);
            sum = sum * 31 + (uint16_t)buffer[0] + ((uint64_t)(uint16_t)buffer[1] << 16);
        }
        double s = cpu_seconds() - start;
        if (s < best)
            best = s;
        checksum = sum;
    }
    opl_free(chip);
    double audio = (double)frames / rate;
    printf("%s: %.0f s of audio at %u Hz, best of %d: %.3f s of processor time, %.0fx real time "
           "(output checksum %016llx)\n",
           worst ? "worst case" : argv[1], audio, rate, runs, best, audio / best,
           (unsigned long long)checksum);
    return 0;
}
