// The FM chip model's render loop against the reference renderer of
// fm/, on random register sequences. The bytes:
//
//   byte 0      bits 0-1: output rate (8000, 44100, 49716, 96000); bit 2:
//               timed envelopes off; bit 3: vector steps off; bits 4-5:
//               frames per call (1, 7, 100, 512)
//   then        commands of 1 to 3 bytes, by the low two bits of the first:
//               0  a register write: index (9 bits: bit 2 of the first byte,
//                  then the next byte), value
//               1  render (first byte >> 2) + 1 calls
//               2  a loud voice on channel (first byte >> 2) % 18: sine,
//                  full level, quick attack, keyed at the F-number of the
//                  next byte
//               3  render ((first byte >> 2) + 1) * 64 calls
//
// Each run renders at most frame_budget frames. Both renderers see the same
// writes between the same calls and the same noise sequence; every frame
// and the operator records at the end must agree.
#include "common/cpu.h"
#include "fm/opl.h"
#include "fm/opl_internal.h"
#include "fm/opl_plan.h"
#include "fuzz/fuzz_support.h"
#include "fm/opl_reference.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint64_t frame_budget = 1 << 14;

struct settings {
    unsigned rate;
    bool timed, vectors;
    int count;
};

FUZZ_REFERENCE void loud_voice(unsigned ch, uint8_t fnum)
{
    static const unsigned base[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
    unsigned bank = ch >= 9 ? 0x100 : 0, k = bank + ch % 9;
    for (unsigned second = 0; second < 2; second++) {
        unsigned o = bank + base[ch % 9] + 3 * second;
        adlib_write(0x20 + o, 0x21);
        adlib_write(0x40 + o, 0x00);
        adlib_write(0x60 + o, 0xF4);
        adlib_write(0x80 + o, 0x24);
    }
    adlib_write(0xA0 + k, fnum);
    adlib_write(0xB0 + k, 0x31);
}

struct outcome {
    std::vector<short> frames;
    operator_struct ops[36];
};

// Runs the commands with the render loop, or with the reference renderer.
FUZZ_REFERENCE void run(fuzz_bytes in, const settings &s, bool plain, outcome &out)
{
    fm_plan::use_timed = s.timed;
    cpu_limit(s.vectors ? cpu_ceiling() : cpu_level::plain);
    opl.noise = noise_unseeded;
    adlib_init(s.rate);
    std::vector<short> buffer(2 * (size_t)s.count);
    uint64_t frames = 0;
    while (in.size > 0 && frames < frame_budget) {
        uint8_t first = in.u8();
        uint32_t calls = 0;
        switch (first & 3) {
        case 0: {
            unsigned index = (unsigned)(first & 4) << 6 | in.u8();
            adlib_write(index, in.u8());
            break;
        }
        case 1:
            calls = (first >> 2) + 1u;
            break;
        case 2:
            loud_voice((first >> 2) % 18, in.u8());
            break;
        default:
            calls = ((first >> 2) + 1u) * 64;
            break;
        }
        for (uint32_t c = 0; c < calls && frames < frame_budget; c++) {
            if (plain)
                opl_reference_getsample(opl, buffer.data(), s.count);
            else
                adlib_getsample(buffer.data(), s.count);
            out.frames.insert(out.frames.end(), buffer.begin(), buffer.end());
            frames += (uint64_t)s.count;
        }
    }
    opl_settle();
    memcpy(out.ops, opl.op, sizeof out.ops);
    fm_plan::use_timed = true;
    cpu_limit(cpu_ceiling());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_bytes in{data, size};
    static const unsigned rates[4] = {8000, 44100, 49716, 96000};
    static const int counts[4] = {1, 7, 100, 512};
    uint8_t b = in.u8();
    settings s{rates[b & 3], !(b & 4), !(b & 8), counts[(b >> 4) & 3]};
    static outcome loop, plain;
    loop.frames.clear();
    plain.frames.clear();
    run(in, s, false, loop);
    run(in, s, true, plain);
    FUZZ_CHECK(loop.frames == plain.frames);
    for (int n = 0; n < 36; n++) {
        const operator_struct &a = loop.ops[n], &p = plain.ops[n];
        FUZZ_CHECK(a.phase == p.phase && a.out_cur == p.out_cur && a.out_prev == p.out_prev);
        FUZZ_CHECK(a.tick_count == p.tick_count && a.tick_accum == p.tick_accum);
        FUZZ_CHECK(a.env_state == p.env_state && a.env_applied == p.env_applied &&
                   a.env_level == p.env_level);
    }
    return 0;
}
