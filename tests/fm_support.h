// Small helpers for the chip model tests: program an operator, key a
// channel, render frames one call at a time.
#pragma once
#include "fm/opl.h"
#include "fm/opl_chip.h"
#include "fm/opl_envelope.h"
#include "fm/opl_operator.h"

#include <cstdint>
#include <vector>

// The accelerator, or check mode where MEDIADUMP_FM=check asks for it: the
// sanitizer build runs the FM tests so, every frame of them compared with
// the reference.
inline opl_renderer accelerated_renderer()
{
    return opl_renderer_from_environment() == opl_renderer::check ? opl_renderer::check
                                                                  : opl_renderer::accelerated;
}

// The chip the tests work on; each test starts with adlib_init. A test
// that needs another chip (the reference beside it, or the engine's) makes
// its own.
inline opl_chip &chip = *opl_create(accelerated_renderer());

// Operator register offset (0x100 added in the second bank) of channel ch
// (0-17): its first operator, or its second one.
inline unsigned op_offset(unsigned ch, bool second)
{
    return modulatorbase[ch % 9] + (ch >= 9 ? 0x100u : 0u) + (second ? 3u : 0u);
}

// Channel register offset of channel ch.
inline unsigned ch_offset(unsigned ch)
{
    return ch % 9 + (ch >= 9 ? 0x100u : 0u);
}

// Operator record of channel ch.
inline operator_struct &first_op(unsigned ch)
{
    return chip.op[ch < 9 ? ch : ch + 9];
}
inline operator_struct &second_op(unsigned ch)
{
    return chip.op[ch < 9 ? ch + 9 : ch + 18];
}

struct op_regs {
    uint8_t r20, r40, r60, r80, rE0;
};

// Full level for ever: hold sustain, MULT 1, TL 0, attack 15, decay 0,
// sustain level 0, release 0, sine.
inline constexpr op_regs steady = {0x21, 0x00, 0xF0, 0x00, 0};
// Keyed but never heard: attack rate 0 keeps the level at 0.
inline constexpr op_regs mute = {0x21, 0x00, 0x00, 0x00, 0};

inline void write_op(opl_chip &c, unsigned o, const op_regs &r)
{
    adlib_write(c, 0x20 + o, r.r20);
    adlib_write(c, 0x40 + o, r.r40);
    adlib_write(c, 0x60 + o, r.r60);
    adlib_write(c, 0x80 + o, r.r80);
    adlib_write(c, 0xE0 + o, r.rE0);
}
inline void write_op(unsigned o, const op_regs &r)
{
    write_op(chip, o, r);
}

// Frequency and key of channel ch; c0 is written to 0xC0 + k first.
inline void key(unsigned ch, unsigned fnum, unsigned block, bool on, uint8_t c0 = 0x30)
{
    unsigned k = ch_offset(ch);
    adlib_write(chip, 0xC0 + k, c0);
    adlib_write(chip, 0xA0 + k, fnum & 0xFF);
    adlib_write(chip, 0xB0 + k, (uint8_t)((on ? 0x20 : 0) | (block << 2) | (fnum >> 8)));
}

inline void opl3_on()
{
    adlib_write(chip, 0x105, 1);
}

struct frame {
    int left, right;
};

// `frames` frames, one call with count 1 each; then the operator records
// are brought up to date for the test to look at.
inline std::vector<frame> render(int frames)
{
    std::vector<frame> out;
    for (int i = 0; i < frames; i++) {
        short b[2];
        adlib_getsample(chip, b, 1);
        out.push_back({b[0], b[1]});
    }
    opl_settle(chip);
    return out;
}

inline int peak(const std::vector<frame> &f, bool right = false)
{
    int p = 0;
    for (const frame &x : f) {
        int v = right ? x.right : x.left;
        p = v > p ? v : -v > p ? -v : p;
    }
    return p;
}
