// Register writes: the register map, the operator parameters derived from
// the registers, key-on and key-off, four-operator pairs and the rhythm
// register. Every write recomputes what depends on it at once, so the
// render loop only reads ready-made values.
#include "fm/opl.h"
#include "fm/opl_chip.h"

#include <cmath>

static bool opl3_mode(const opl_chip &chip)
{
    return chip.adlibreg[0x105] & 1;
}

// wave_sel index of an operator offset: r, or 22 + r in the second bank.
static unsigned wave_sel_index(unsigned o)
{
    return o <= 0xFF ? o : o - 0xEA;
}

void change_frequency(const opl_chip &chip, unsigned k, unsigned o, operator_struct *op)
{
    uint32_t fnum = ((chip.adlibreg[0xB0 + k] & 3u) << 8) + chip.adlibreg[0xA0 + k];
    uint32_t block = (chip.adlibreg[0xB0 + k] >> 2) & 7;
    op->fnum_top = (int32_t)((fnum >> 7) & 7);

    uint32_t note = (chip.adlibreg[0x08] & 0x40) ? (fnum >> 8) & 1 : (fnum >> 9) & 1;
    op->ksr_offset = block * 2 + note;
    if (!(chip.adlibreg[0x20 + o] & 0x10))
        op->ksr_offset >>= 2;

    double step = (double)(fnum << block) * (double)chip.frqmul[chip.adlibreg[0x20 + o] & 0x0F];
    op->phase_step = (uint32_t)(int64_t)step;

    uint32_t ksl = chip.adlibreg[0x40 + o] >> 6;
    uint32_t tl = chip.adlibreg[0x40 + o] & 0x3F;
    op->level_scale = pow(2.0, (kslev[block][fnum >> 6] * kslmul[ksl] + tl) * -0.125 - 14);
    update_out_scale(op);

    change_attackrate(chip, o, op);
    change_decayrate(chip, o, op);
    change_releaserate(chip, o, op);
}

void change_feedback(const opl_chip &chip, unsigned k, operator_struct *op)
{
    uint32_t fb = chip.adlibreg[0xC0 + k] & 0x0E;
    op->feedback_mult = fb == 0 ? 0 : (int32_t)pow(2.0, (double)((fb >> 1) + 8));
}

void change_sustainlevel(const opl_chip &chip, unsigned o, operator_struct *op)
{
    uint32_t sl = chip.adlibreg[0x80 + o] >> 4;
    op->sustain_amp = sl == 15 ? 0.0 : pow(2.0, -0.5 * sl);
}

void change_keepsustain(const opl_chip &chip, unsigned o, operator_struct *op)
{
    op->hold_sustain = (chip.adlibreg[0x20 + o] & 0x20) != 0;
    if (op->env_state == env_sustain && !op->hold_sustain)
        op->env_state = env_fade;
    else if (op->env_state == env_fade && op->hold_sustain)
        op->env_state = env_sustain;
}

void change_vibrato(const opl_chip &chip, unsigned o, operator_struct *op)
{
    op->vibrato_on = (chip.adlibreg[0x20 + o] >> 6) & 1;
    op->tremolo_on = (chip.adlibreg[0x20 + o] >> 7) & 1;
}

void change_waveform(const opl_chip &chip, unsigned o, operator_struct *op)
{
    uint8_t w = chip.wave_sel[wave_sel_index(o)];
    op->wave_index_mask = (uint32_t)wavemask[w];
    op->wave_ptr = &wavtable[waveform[w]];
}

// A key-on while the operator is keyed changes nothing; otherwise the phase
// restarts and the attack begins from the current level.
void enable_operator(opl_chip &chip, unsigned o, operator_struct *op, uint32_t source)
{
    if (op->key_sources != 0)
        return;
    op->phase = (uint32_t)wavestart[chip.wave_sel[wave_sel_index(o)]] << 16;
    op->env_state = env_attack;
    op->key_sources = source;
}

void disable_operator(operator_struct *op, uint32_t source)
{
    if (op->key_sources == 0)
        return;
    op->key_sources &= ~source;
    if (op->key_sources == 0 && op->env_state != env_off)
        op->env_state = env_release;
}

// Register 0x104: bits 0-2 pair channels 0-2 with 3-5, bits 3-5 pair
// channels 9-11 with 12-14, whatever the mode.
static void write_four_op_pairs(opl_chip &chip, unsigned char value)
{
    static const uint8_t first_op[6] = {0, 1, 2, 18, 19, 20};
    for (int i = 0; i < 6; i++) {
        bool on = (value >> i) & 1;
        chip.op[first_op[i]].four_op_first = on;
        chip.op[first_op[i] + 3].four_op_second = on;
    }
}

// Register 0xBD: each rhythm instrument is keyed while bit 5 and its own
// bit are set; a key-on is followed by a frequency update.
static void write_rhythm(opl_chip &chip, unsigned char value)
{
    operator_struct *op = chip.op;
    if ((value & 0x30) == 0x30) {
        enable_operator(chip, 0x10, &op[6], key_rhythm);
        change_frequency(chip, 6, 0x10, &op[6]);
        enable_operator(chip, 0x13, &op[15], key_rhythm);
        change_frequency(chip, 6, 0x13, &op[15]);
    } else {
        disable_operator(&op[6], key_rhythm);
        disable_operator(&op[15], key_rhythm);
    }
    // The one-operator instruments, in the order they are keyed:
    // snare drum, tom-tom, top cymbal, hi-hat.
    static const struct {
        unsigned char bit;
        unsigned channel, reg, op;
    } single[4] = {
        {0x08, 7, 0x14, 16}, {0x04, 8, 0x12, 8}, {0x02, 8, 0x15, 17}, {0x01, 7, 0x11, 7}};
    for (const auto &r : single) {
        if ((value & (0x20 | r.bit)) == (0x20 | r.bit)) {
            enable_operator(chip, r.reg, &op[r.op], key_rhythm);
            change_frequency(chip, r.channel, r.reg, &op[r.op]);
        } else {
            disable_operator(&op[r.op], key_rhythm);
        }
    }
}

// Registers 0xA0-0xA8 and 0xB0-0xB8 of either bank: frequency, and for
// 0xB0 the key. The second channel of a pair takes neither in OPL3 mode.
static void write_channel(opl_chip &chip, unsigned index, unsigned base, unsigned char value)
{
    unsigned bank = index & 0x100;
    unsigned n = (index - base) & 0xFF;
    if (n > 8)
        return;
    unsigned first = bank ? n + 18 : n;
    unsigned k = n + bank;
    unsigned mo = modulatorbase[n] + bank;
    operator_struct *op = chip.op;
    if (opl3_mode(chip) && op[first].four_op_second)
        return;
    bool pair = opl3_mode(chip) && op[first].four_op_first;

    if (base == 0xB0) {
        if (value & 0x20) {
            enable_operator(chip, mo, &op[first], key_channel);
            enable_operator(chip, mo + 3, &op[first + 9], key_channel);
            if (pair) {
                enable_operator(chip, mo + 8, &op[first + 3], key_channel);
                enable_operator(chip, mo + 11, &op[first + 12], key_channel);
            }
        } else {
            disable_operator(&op[first], key_channel);
            disable_operator(&op[first + 9], key_channel);
            if (pair) {
                disable_operator(&op[first + 3], key_channel);
                disable_operator(&op[first + 12], key_channel);
            }
        }
    }
    change_frequency(chip, k, mo, &op[first]);
    change_frequency(chip, k, mo + 3, &op[first + 9]);
    if (pair) {
        change_frequency(chip, k, mo + 8, &op[first + 3]);
        change_frequency(chip, k, mo + 11, &op[first + 12]);
    }
}

// Registers of the per-operator groups (bases 0x20, 0x40, 0x60, 0x80, 0xE0).
static void write_operator(opl_chip &chip, unsigned index, unsigned base, unsigned char value)
{
    unsigned bank = index & 0x100;
    unsigned r = (index - base) & 0xFF;
    if ((index & 7) > 5 || r > 21)
        return;
    unsigned rr = bank ? 22 + r : r;
    unsigned first = regbase2modop[rr];
    operator_struct *target = &chip.op[(index & 7) >= 3 ? first + 9 : first];
    unsigned o = r + bank;
    unsigned k = bank ? first + 238 : first;
    // The operators of a pair's second channel use the first channel's
    // frequency registers.
    unsigned kf = opl3_mode(chip) && chip.op[first].four_op_second ? k - 3 : k;

    switch (base) {
    case 0x20:
        change_keepsustain(chip, o, target);
        change_vibrato(chip, o, target);
        change_frequency(chip, kf, o, target);
        break;
    case 0x40:
        change_frequency(chip, kf, o, target);
        break;
    case 0x60:
        change_attackrate(chip, o, &chip.op[regbase2op[rr]]);
        change_decayrate(chip, o, &chip.op[regbase2op[rr]]);
        break;
    case 0x80:
        change_releaserate(chip, o, &chip.op[regbase2op[rr]]);
        change_sustainlevel(chip, o, &chip.op[regbase2op[rr]]);
        break;
    case 0xE0:
        chip.wave_sel[rr] = value & (opl3_mode(chip) ? 7 : 3);
        change_waveform(chip, o, target);
        break;
    }
}

void adlib_write(opl_chip &chip, unsigned index, unsigned char value)
{
    if (index >= 0x200)  // no such register
        return;
    if (chip.twin)
        adlib_write(*chip.twin, index, value);
    opl_settle(chip);
    chip.adlibreg[index] = value;
    mark_plan_stale(chip);
    unsigned bank = index & 0x100;

    switch (index & 0xF0) {
    case 0x00:
        if (index == 0x04)
            chip.status = (value & 0x80) ? chip.status & 0x9F : 0;
        else if (index == 0x104)
            write_four_op_pairs(chip, value);
        break;
    case 0x20:
    case 0x30:
        write_operator(chip, index, 0x20, value);
        break;
    case 0x40:
    case 0x50:
        write_operator(chip, index, 0x40, value);
        break;
    case 0x60:
    case 0x70:
        write_operator(chip, index, 0x60, value);
        break;
    case 0x80:
    case 0x90:
        write_operator(chip, index, 0x80, value);
        break;
    case 0xE0:
    case 0xF0:
        write_operator(chip, index, 0xE0, value);
        break;
    case 0xA0:
        write_channel(chip, index, 0xA0, value);
        break;
    case 0xB0:
        if (index == 0xBD)
            write_rhythm(chip, value);
        else
            write_channel(chip, index, 0xB0, value);
        break;
    case 0xC0: {
        unsigned n = (index - 0xC0) & 0xFF;
        if (n > 8)
            break;
        operator_struct *first = &chip.op[bank ? n + 18 : n];
        change_feedback(chip, n + bank, first);
        first->to_left = (value >> 4) & 1;
        first->to_right = (value >> 5) & 1;
        break;
    }
    default:  // 0x10, 0xD0: nothing
        break;
    }
}

void adlib_write_index(opl_chip &chip, unsigned port, unsigned char value)
{
    chip.opl_index = value;
    if ((port & 3) && (opl3_mode(chip) || value == 5))
        chip.opl_index += 0x100;
}

unsigned adlib_reg_read(const opl_chip &chip, unsigned port)
{
    return (port & 1) ? 0 : chip.status;
}
