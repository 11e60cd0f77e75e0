// The reference renderer. Read it in order:
//
//   1. one operator in one frame: the phase advances, the envelope handler
//      takes the native ticks that have piled up, the wave entry at the
//      (modulated) phase becomes the output;
//   2. where an operator's modulation comes from: its own last two outputs
//      (feedback) or another operator's output of the same frame;
//   3. the parts: a channel (two operators), a four-operator pair, the
//      rhythm instruments; each runs through every frame of the block
//      before the next part starts, and is skipped when all its operators
//      are off;
//   4. the block: oscillators for every frame, then the parts, then the
//      sums clamped into the buffer.
//
// Every decision (which parts run, which vibrato and tremolo sequence an
// operator takes) is made once at the start of a block, and a block is the
// whole call up to 512 frames.
#include "fm/opl_reference.h"

#include <cstdint>

namespace {

constexpr int block_max = 512;

// The work arrays of one block.
struct block {
    int n;
    bool opl3;
    int32_t left[block_max], right[block_max];
    int32_t vib[block_max];   // vibrato table value of each frame
    int32_t trem[block_max];  // tremolo factor of each frame, 16.16
};

// One operator's sequences for the block: vibrato offsets and tremolo
// factors, chosen at the start of the block.
struct sequences {
    int32_t vib[block_max];
    int32_t trem[block_max];
};

bool off(const operator_struct *op)
{
    return op->env_state == env_off;
}

// ---- 1. One operator in one frame ---------------------------------------

// The phase moves by its step plus the vibrato term (vib 16.16 parts of the
// step, the product in 64 bits, truncated toward zero); this frame's output
// uses the phase from before the move. A native tick's worth of 16.16
// fractions piles up for the envelope.
void advance(const opl_chip &chip, operator_struct *op, int32_t vib)
{
    op->phase_out = op->phase;
    op->phase += op->phase_step + (uint32_t)(((int64_t)vib * (int64_t)op->phase_step) / 65536);
    op->tick_accum += chip.generator_add;
}

// The envelope takes the n whole ticks that have piled up, tick_count + 1
// .. tick_count + n; tick t is a step of the current phase when t AND the
// phase's step mask is 0. The level moves once a frame; env_applied, which
// the output uses, takes it over only at steps.
uint32_t whole_ticks(const operator_struct *op)
{
    return op->tick_accum >> 16;
}

bool is_step(const operator_struct *op, uint32_t i, uint32_t mask)
{
    return ((op->tick_count + i) & mask) == 0;
}

void account(operator_struct *op, uint32_t n)
{
    op->tick_count += n;
    op->tick_accum -= n << 16;
}

void attack(operator_struct *op)
{
    op->env_level =
        ((op->attack_c3 * op->env_level + op->attack_c2) * op->env_level + op->attack_c1) *
            op->env_level +
        op->attack_c0;
    uint32_t n = whole_ticks(op);
    for (uint32_t i = 1; i <= n; i++) {
        if (!is_step(op, i, op->attack_step_mask))
            continue;
        if (op->env_level > 1.0) {
            op->env_state = env_decay;
            op->env_level = 1.0;
            op->env_applied = 1.0;
        }
        op->attack_skip_bit = (uint8_t)((op->attack_skip_bit << 1) & 0xFF);
        if (op->attack_skip_bit == 0)
            op->attack_skip_bit = 1;
        if (op->attack_skip_bit & op->attack_skip_pattern)
            op->env_applied = op->env_level;
    }
    account(op, n);
}

void decay(operator_struct *op)
{
    if (op->env_level > op->sustain_amp)
        op->env_level = op->env_level * op->decay_factor;
    uint32_t n = whole_ticks(op);
    for (uint32_t i = 1; i <= n; i++) {
        if (!is_step(op, i, op->decay_step_mask))
            continue;
        if (op->env_level <= op->sustain_amp) {
            if (op->hold_sustain) {
                op->env_state = env_sustain;
                op->env_level = op->sustain_amp;
                op->env_applied = op->sustain_amp;
            } else {
                op->env_state = env_fade;
                op->env_applied = op->env_level;
            }
        } else {
            op->env_applied = op->env_level;
        }
    }
    account(op, n);
}

void sustain(operator_struct *op)
{
    account(op, whole_ticks(op));
}

// Release and fade (the sustain of an envelope without hold_sustain) fall
// alike; only a release ends, in env_off.
void release(operator_struct *op)
{
    if (op->env_level > release_floor)
        op->env_level = op->env_level * op->release_factor;
    uint32_t n = whole_ticks(op);
    for (uint32_t i = 1; i <= n; i++) {
        if (!is_step(op, i, op->release_step_mask))
            continue;
        if (op->env_level <= release_floor) {
            op->env_level = 0.0;
            op->env_applied = 0.0;
            if (op->env_state == env_release)
                op->env_state = env_off;
        } else {
            op->env_applied = op->env_level;
        }
    }
    account(op, n);
}

void envelope(operator_struct *op)
{
    switch (op->env_state) {
    case env_attack:
        attack(op);
        break;
    case env_decay:
        decay(op);
        break;
    case env_release:
    case env_fade:
        release(op);
        break;
    case env_sustain:
        sustain(op);
        break;
    default:
        break;  // env_off: the ticks pile up untouched
    }
}

// The wave entry at the output phase plus the modulation (both 16.16
// wave-table entries), scaled by the envelope, the level and the tremolo
// factor; an operator that is off keeps its last output.
void output(operator_struct *op, int32_t modulation, int32_t trem)
{
    if (off(op))
        return;
    op->out_prev = op->out_cur;
    uint32_t i = (((uint32_t)modulation + op->phase_out) >> 16) & op->wave_index_mask;
    double w = op->wave_ptr[i];
    op->out_cur = (int32_t)(op->env_applied * op->level_scale * w * (double)trem * 0.0625);
}

// One operator for frame j: advance, envelope, output.
void process(const opl_chip &chip, operator_struct *op, const sequences &s, int j,
             int32_t modulation)
{
    advance(chip, op, s.vib[j]);
    envelope(op);
    output(op, modulation, s.trem[j]);
}

// ---- 2. Modulation ------------------------------------------------------

// A channel's first operator modulates itself with its last two outputs.
int32_t feedback(const operator_struct *op)
{
    return (int32_t)(((int64_t)op->out_cur + op->out_prev) * op->feedback_mult / 2);
}

// Another operator's output of this frame, as a phase offset.
int32_t modulated_by(const operator_struct *source)
{
    return (int32_t)((uint32_t)source->out_cur << 16);
}

// ---- 3. The parts -------------------------------------------------------

// The sequences of an operator for the block; `vibrato` false where its
// connection gives it none.
void choose(const block &b, const operator_struct *op, bool vibrato, sequences &s)
{
    for (int j = 0; j < b.n; j++) {
        s.vib[j] = vibrato && op->vibrato_on && !off(op)
                       ? ((op->fnum_top * b.vib[j]) / 8) * 4587520 / 50000
                       : 0;
        s.trem[j] = op->tremolo_on ? b.trem[j] : 65536;
    }
}

// A contribution to the outputs, with the output enables of `first`.
void mix(block &b, int j, const operator_struct *first, int32_t v)
{
    if (b.opl3) {
        b.left[j] += first->to_left * v;
        b.right[j] += first->to_right * v;
    } else {
        b.left[j] += v;
    }
}

// The parts of one block; the sequences are the work arrays of the
// operators of the part that runs.
struct parts {
    opl_chip &chip;
    block &b;
    sequences s1, s2, s3, s4;

    parts(opl_chip &c, block &blk) : chip(c), b(blk) {}

    void two_op(operator_struct *op1, bool additive);
    void four_op(operator_struct *op1, int cnt1, int cnt2);
    void rhythm();
    void drums();
};

void parts::two_op(operator_struct *op1, bool additive)
{
    operator_struct *op2 = op1 + 9;
    if (off(op1) && off(op2))
        return;
    choose(b, op1, true, s1);
    choose(b, op2, true, s2);
    for (int j = 0; j < b.n; j++) {
        process(chip, op1, s1, j, feedback(op1));
        if (additive) {
            process(chip, op2, s2, j, 0);
            mix(b, j, op1, op1->out_cur + op2->out_cur);
        } else {
            process(chip, op2, s2, j, modulated_by(op1));
            mix(b, j, op1, op2->out_cur);
        }
    }
}

// A four-operator pair: op1 and op2 of the first channel, op3 and op4 of
// the channel three above it; op3 and op4 never get vibrato. cnt1 and cnt2
// are the two connection bits.
void parts::four_op(operator_struct *op1, int cnt1, int cnt2)
{
    operator_struct *op2 = op1 + 9, *op3 = op1 + 3, *op4 = op1 + 12;
    choose(b, op1, true, s1);
    choose(b, op2, true, s2);
    choose(b, op3, false, s3);
    choose(b, op4, false, s4);
    if (cnt1 == 0 && cnt2 == 0) {  // FM-FM
        if (off(op1) && off(op2) && off(op3) && off(op4))
            return;
        for (int j = 0; j < b.n; j++) {
            process(chip, op1, s1, j, feedback(op1));
            process(chip, op2, s2, j, modulated_by(op1));
            process(chip, op3, s3, j, modulated_by(op2));
            process(chip, op4, s4, j, modulated_by(op3));
            mix(b, j, op1, op4->out_cur);
        }
    } else if (cnt1 == 0) {  // FM-AM
        if (!(off(op1) && off(op2)))
            for (int j = 0; j < b.n; j++) {
                process(chip, op1, s1, j, feedback(op1));
                process(chip, op2, s2, j, modulated_by(op1));
                mix(b, j, op1, op2->out_cur);
            }
        if (!(off(op3) && off(op4)))
            for (int j = 0; j < b.n; j++) {
                process(chip, op3, s3, j, 0);
                process(chip, op4, s4, j, modulated_by(op3));
                mix(b, j, op1, op4->out_cur);
            }
    } else if (cnt2 == 0) {  // AM-FM
        if (!off(op1))
            for (int j = 0; j < b.n; j++) {
                process(chip, op1, s1, j, feedback(op1));
                mix(b, j, op1, op1->out_cur);
            }
        if (!(off(op2) && off(op3) && off(op4)))
            for (int j = 0; j < b.n; j++) {
                process(chip, op2, s2, j, 0);
                process(chip, op3, s3, j, modulated_by(op2));
                process(chip, op4, s4, j, modulated_by(op3));
                mix(b, j, op1, op4->out_cur);
            }
    } else {  // AM-AM
        if (!off(op1))
            for (int j = 0; j < b.n; j++) {
                process(chip, op1, s1, j, feedback(op1));
                mix(b, j, op1, op1->out_cur);
            }
        if (!(off(op2) && off(op3)))
            for (int j = 0; j < b.n; j++) {
                process(chip, op2, s2, j, 0);
                process(chip, op3, s3, j, modulated_by(op2));
                mix(b, j, op1, op3->out_cur);
            }
        if (!off(op4))
            for (int j = 0; j < b.n; j++) {
                process(chip, op4, s4, j, 0);
                mix(b, j, op1, op4->out_cur);
            }
    }
}

// Hi-hat (7), snare drum (16) and top cymbal (17) run together: their
// output phases come from the hi-hat's and the cymbal's phases before the
// advance and one noise bit a frame, not from their own phases.
void parts::drums()
{
    operator_struct *hh = &chip.op[7], *sd = &chip.op[16], *cy = &chip.op[17];
    if (off(hh) && off(sd) && off(cy))
        return;
    choose(b, hh, true, s1);
    choose(b, sd, true, s2);
    choose(b, cy, true, s3);
    static const uint32_t hh_index[2][2] = {{52, 208}, {720, 564}};  // by phase bit, noise
    static const uint32_t sd_index[2][2] = {{256, 0}, {512, 768}};   // by snare bit, noise
    for (int j = 0; j < b.n; j++) {
        uint32_t h = hh->phase >> 16, y = cy->phase >> 16;
        uint32_t bit3 = (h >> 3) & 1, bit2 = (h >> 2) & 1, bit7 = (h >> 7) & 1;
        uint32_t ybit3 = (y >> 3) & 1, ybit5 = (y >> 5) & 1;
        uint32_t phase_bit = (bit3 || bit2 != bit7 || ybit3 != ybit5) ? 1 : 0;
        uint32_t noise = opl_noise_bit(chip);
        uint32_t snare_bit = (hh->phase >> 24) & 1;

        advance(chip, hh, s1.vib[j]);
        hh->phase_out = hh_index[phase_bit][noise] << 16;
        advance(chip, sd, s2.vib[j]);
        sd->phase_out = sd_index[snare_bit][noise] << 16;
        advance(chip, cy, s3.vib[j]);
        cy->phase_out = (phase_bit ? 768u : 256u) << 16;

        envelope(hh);
        output(hh, 0, s1.trem[j]);
        envelope(sd);
        output(sd, 0, s2.trem[j]);
        envelope(cy);
        output(cy, 0, s3.trem[j]);
        mix(b, j, &chip.op[8], 2 * (hh->out_cur + sd->out_cur + cy->out_cur));
    }
}

// The rhythm instruments of channels 6-8, each heard twice as loud.
void parts::rhythm()
{
    operator_struct *op = chip.op;

    // Bass drum: operators 6 and 15, or 15 alone with bit 0 of 0xC6 set.
    if (!(chip.adlibreg[0xC6] & 1)) {
        if (!off(&op[6]) || !off(&op[15])) {
            choose(b, &op[6], true, s1);
            choose(b, &op[15], true, s2);
            for (int j = 0; j < b.n; j++) {
                process(chip, &op[6], s1, j, feedback(&op[6]));
                process(chip, &op[15], s2, j, modulated_by(&op[6]));
                mix(b, j, &op[6], 2 * op[15].out_cur);
            }
        }
    } else if (!off(&op[15])) {
        choose(b, &op[15], true, s2);
        for (int j = 0; j < b.n; j++) {
            process(chip, &op[15], s2, j, 0);
            mix(b, j, &op[6], 2 * op[15].out_cur);
        }
    }

    // Tom-tom: operator 8 without feedback.
    if (!off(&op[8])) {
        choose(b, &op[8], true, s1);
        for (int j = 0; j < b.n; j++) {
            process(chip, &op[8], s1, j, 0);
            mix(b, j, &op[8], 2 * op[8].out_cur);
        }
    }

    drums();
}

// ---- 4. The block -------------------------------------------------------

// The oscillators move on once a frame for every operator; register 0xBD's
// depth bits pick the deep or shallow shapes.
void oscillators(opl_chip &chip, block &b)
{
    uint8_t bd = chip.adlibreg[0xBD];
    const uint32_t vib_len = 8u << 24, trem_len = 53u << 24;
    for (int j = 0; j < b.n; j++) {
        chip.vibtab_pos += chip.vibtab_add;
        if (chip.vibtab_pos >= vib_len)
            chip.vibtab_pos %= vib_len;  // one subtraction but at rates below 7 Hz
        int32_t v = chip.vib_table[chip.vibtab_pos >> 24];
        b.vib[j] = (bd & 0x40) ? v : v >> 1;
        chip.tremtab_pos += chip.tremtab_add;
        if (chip.tremtab_pos >= trem_len)
            chip.tremtab_pos %= trem_len;  // one subtraction but at rates below 4 Hz
        b.trem[j] = chip.trem_table[((bd & 0x80) ? 0 : 53) + (chip.tremtab_pos >> 24)];
    }
}

int16_t clamp(int32_t v)
{
    return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// The melodic channels from the highest down; rhythm mode takes channels
// 6-8, and the second channel of a four-operator pair runs with its first.
void channels(parts &p)
{
    opl_chip &chip = p.chip;
    bool rhythm_mode = chip.adlibreg[0xBD] & 0x20;
    for (int ch = p.b.opl3 ? 17 : 8; ch >= 0; ch--) {
        if (rhythm_mode && ch >= 6 && ch <= 8)
            continue;
        operator_struct *op1 = &chip.op[ch < 9 ? ch : ch + 9];
        unsigned k = ch < 9 ? (unsigned)ch : 0x100u + (unsigned)ch - 9;
        if (p.b.opl3 && op1->four_op_second)
            continue;
        int cnt1 = chip.adlibreg[0xC0 + k] & 1;
        if (p.b.opl3 && op1->four_op_first)
            p.four_op(op1, cnt1, chip.adlibreg[0xC3 + k] & 1);
        else
            p.two_op(op1, cnt1 != 0);
    }
}

}  // namespace

void opl_reference_getsample(opl_chip &chip, short *buffer, int count)
{
    block b;
    parts p(chip, b);
    for (int done = 0; done < count; done += b.n) {
        b.n = count - done < block_max ? count - done : block_max;
        b.opl3 = chip.adlibreg[0x105] & 1;
        for (int j = 0; j < b.n; j++)
            b.left[j] = b.right[j] = 0;
        oscillators(chip, b);
        if (chip.adlibreg[0xBD] & 0x20)
            p.rhythm();
        channels(p);
        for (int j = 0; j < b.n; j++) {
            buffer[2 * (done + j)] = clamp(b.left[j]);
            buffer[2 * (done + j) + 1] = clamp(b.opl3 ? b.right[j] : b.left[j]);
        }
    }
}
