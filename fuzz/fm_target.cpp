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
// Each run renders at most frame_budget frames, on an accelerated chip and
// a reference chip side by side: both see the same writes between the same
// calls and draw the same noise; every frame and the operator records at
// the end must agree.
#include "fm/opl.h"
#include "fm/opl_chip.h"
#include "fuzz/fuzz_support.h"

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

// The accelerated chip and the reference chip, side by side: every write
// goes to both.
struct chips {
    opl_chip *accelerated, *reference;
};

FUZZ_REFERENCE void write(const chips &c, unsigned index, uint8_t value)
{
    adlib_write(*c.accelerated, index, value);
    adlib_write(*c.reference, index, value);
}

FUZZ_REFERENCE void loud_voice(const chips &c, unsigned ch, uint8_t fnum)
{
    static const unsigned base[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
    unsigned bank = ch >= 9 ? 0x100 : 0, k = bank + ch % 9;
    for (unsigned second = 0; second < 2; second++) {
        unsigned o = bank + base[ch % 9] + 3 * second;
        write(c, 0x20 + o, 0x21);
        write(c, 0x40 + o, 0x00);
        write(c, 0x60 + o, 0xF4);
        write(c, 0x80 + o, 0x24);
    }
    write(c, 0xA0 + k, fnum);
    write(c, 0xB0 + k, 0x31);
}

// Runs the commands on both chips; every call's frames must agree, and
// the operator records at the end.
FUZZ_REFERENCE void run(fuzz_bytes in, const settings &s, const chips &c)
{
    c.accelerated->options = {s.timed, s.vectors};
    adlib_init(*c.accelerated, s.rate);
    adlib_init(*c.reference, s.rate);
    std::vector<short> got(2 * (size_t)s.count), want(2 * (size_t)s.count);
    uint64_t frames = 0;
    while (in.size > 0 && frames < frame_budget) {
        uint8_t first = in.u8();
        uint32_t calls = 0;
        switch (first & 3) {
        case 0: {
            unsigned index = (unsigned)(first & 4) << 6 | in.u8();
            write(c, index, in.u8());
            break;
        }
        case 1:
            calls = (first >> 2) + 1u;
            break;
        case 2:
            loud_voice(c, (first >> 2) % 18, in.u8());
            break;
        default:
            calls = ((first >> 2) + 1u) * 64;
            break;
        }
        for (uint32_t k = 0; k < calls && frames < frame_budget; k++) {
            adlib_getsample(*c.accelerated, got.data(), s.count);
            adlib_getsample(*c.reference, want.data(), s.count);
            FUZZ_CHECK(got == want);
            frames += (uint64_t)s.count;
        }
    }
    opl_settle(*c.accelerated);
    for (int n = 0; n < 36; n++) {
        FUZZ_CHECK(
            !opl_record_difference(settled_op(*c.accelerated, n), settled_op(*c.reference, n)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_bytes in{data, size};
    static const unsigned rates[4] = {8000, 44100, 49716, 96000};
    static const int counts[4] = {1, 7, 100, 512};
    uint8_t b = in.u8();
    settings s{rates[b & 3], !(b & 4), !(b & 8), counts[(b >> 4) & 3]};
    // Fresh chips each run: both start with the unseeded noise.
    chips c{opl_create(opl_renderer::accelerated), opl_create(opl_renderer::reference)};
    run(in, s, c);
    opl_free(c.accelerated);
    opl_free(c.reference);
    return 0;
}
