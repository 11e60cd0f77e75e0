// Power-on state and lookup tables. The rate-dependent values are rebuilt
// on every adlib_init; the wave and key scale tables once.
#include "fm/opl.h"
#include "fm/opl_chip.h"

#include <cmath>

int16_t wavtable[3072];
double wavtable_double[3072];
uint8_t kslev[8][16];
bool initfirstime;

// Sine at entries 1024-2047 and at double speed at 0-511; the two falling
// slices of waveform 7 at 2048-2303. Everything else stays 0.
static void build_wavtable()
{
    const double pi = 3.14159265358979323846;
    for (int j = 0; j < 1024; j++)
        wavtable[1024 + j] = (int16_t)(16384 * sin(2.0 * pi * j / 1024));
    for (int i = 0; i < 512; i++)
        wavtable[i] = wavtable[1024 + 2 * i];
    for (int i = 0; i < 128; i++) {
        wavtable[2048 + i] = (int16_t)(wavtable[128 + i] - 16384);
        wavtable[2176 + i] = (int16_t)(wavtable[256 + i] + 16384);
    }
    for (int i = 0; i < 3072; i++)
        wavtable_double[i] = wavtable[i];
}

// Attenuation in 0.75 dB units by block and the top four F-number bits.
static void build_kslev()
{
    static const uint8_t top_row[16] = {0,  24, 32, 37, 40, 43, 45, 47,
                                        48, 50, 51, 52, 53, 54, 55, 56};
    for (int i = 0; i < 16; i++)
        kslev[7][i] = top_row[i];
    for (int b = 6; b >= 0; b--)
        for (int i = 0; i < 16; i++) {
            int v = kslev[b + 1][i] - 8;
            kslev[b][i] = (uint8_t)(v < 0 ? 0 : v);
        }
}

// The tremolo shape, period 53: up to 0, down to -26, up again.
static int trem_shape(int i)
{
    if (i < 14)
        return i - 13;
    if (i < 41)
        return 14 - i;
    return i - 66;
}

static void build_trem_table(opl_chip &chip)
{
    for (int i = 0; i < 53; i++) {
        int s = trem_shape(i);
        int q = s / 4;
        chip.trem_table[i] = (int32_t)(pow(2.0, 4.8 * s / 26.0 / 6.0) * 65536);
        chip.trem_table[53 + i] = (int32_t)(pow(2.0, 1.2 * q / 6.0 / 6.0) * 65536);
    }
}

// x / sample_rate truncated toward zero, low 32 bits kept.
static uint32_t per_sample(double x, unsigned sample_rate)
{
    return (uint32_t)(int64_t)(x / sample_rate);
}

// What the chip's clocks move on by in one second, each the product named,
// rounded to double:
// native ticks in 16.16: native_rate * 65536;
static const double ticks_per_second = 3258181404.4444447;
// the vibrato position in 8.24: 8 entries every 8192 native ticks, that is
// native_rate * 16384 (a vibrato of 6.07 Hz);
static const double vibrato_per_second = 814545351.1111112;
// the tremolo position in 8.24: 53 entries * 2^24 * 3.7 Hz.
static const double tremolo_per_second = 3290012057.6000004;

void adlib_init(opl_chip &chip, unsigned sample_rate)
{
    const noise_generator noise = chip.noise;
    const opl_options options = chip.options;
    const opl_renderer renderer = chip.renderer;
    opl_chip *twin = chip.twin;
    chip = opl_chip{};
    chip.noise = noise;
    chip.options = options;
    chip.renderer = renderer;
    chip.twin = twin;
    if (twin)
        adlib_init(*twin, sample_rate);
    mark_plan_stale(chip);
    chip.int_samplerate = (int32_t)sample_rate;
    chip.generator_add = per_sample(ticks_per_second, sample_rate);

    for (operator_struct &o : chip.op) {
        o.env_state = env_off;
        o.key_sources = 0;
        o.wave_index_mask = 1023;
        o.wave_ptr = &wavtable[1024];
        o.to_left = 1;
        o.to_right = 1;
    }

    chip.recipsamp = 1.0 / sample_rate;
    // The phase moves (fnum << block) * multiple / 1024 wave entries a
    // native tick; frqmul is that for (fnum << block) = 1, per output
    // sample, in 16.16.
    for (int m = 15; m >= 0; m--)
        chip.frqmul[m] =
            (float)(native_rate * frqmul_tab[m] * (1.0 / 1024) * 65536 * chip.recipsamp);

    chip.status = 0;
    chip.opl_index = 0;

    static const int32_t vib_shape[8] = {8, 4, 0, -4, -8, -4, 0, 4};
    for (int i = 0; i < 8; i++)
        chip.vib_table[i] = vib_shape[i];
    chip.vibtab_add = per_sample(vibrato_per_second, sample_rate);
    chip.vibtab_pos = 0;

    build_trem_table(chip);
    chip.tremtab_add = per_sample(tremolo_per_second, sample_rate);
    chip.tremtab_pos = 0;

    if (!initfirstime) {
        initfirstime = true;
        build_wavtable();
        build_kslev();
    }
}
