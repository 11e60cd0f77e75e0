// Sample generation: the vibrato and tremolo oscillators, the connection of
// each channel's operators, the rhythm section, mixing and clamping.
//
// Frames are made in blocks of up to 512. Whether an operator or a group of
// operators runs, and which vibrato and tremolo sequence it uses, is decided
// once at the start of a block; a group that runs makes all frames of the
// block before the next group starts.
#include "fm/opl.h"
#include "fm/opl_internal.h"
#include "fm/opl_operator.h"

#include <array>

namespace {

constexpr int block_max = 512;

int32_t block_left[block_max];
int32_t block_right[block_max];
int32_t block_vib[block_max];  // vibrato table value, -8..8
int32_t block_trem[block_max]; // tremolo factor, 16.16

// Vibrato offset of an operator by its F-number top bits (row) and the
// oscillator value + 8 (column): ((top * v) / 8) * 4587520 / 50000, both
// divisions truncating. Row 0 is the operator without vibrato.
constexpr auto make_vibrato_offsets()
{
    std::array<std::array<int32_t, 17>, 8> t{};
    for (int32_t top = 0; top < 8; top++)
        for (int32_t v = -8; v <= 8; v++)
            t[top][v + 8] = ((top * v) / 8) * 4587520 / 50000;
    return t;
}
constexpr auto vibrato_offsets = make_vibrato_offsets();

// One operator as the block runs it: its vibrato row and tremolo sequence.
struct voice {
    operator_struct *o;
    const int32_t *vib;  // indexed by block_vib[j] + 8
    const int32_t *trem; // indexed by j
};

bool is_off(const operator_struct *o)
{
    return o->env_state == env_off;
}

voice prepare(operator_struct *o, bool vibrato_allowed)
{
    int32_t top = vibrato_allowed && o->vibrato_on && !is_off(o) ? o->fnum_top : 0;
    return {o, vibrato_offsets[top].data(), o->tremolo_on ? block_trem : opl.tremval_const};
}

// Advance, envelope handler, output: one operator for frame j.
inline void run(const voice &v, int j, int32_t modulation)
{
    operator_advance(v.o, v.vib[block_vib[j] + 8]);
    opfuncs[v.o->env_state](v.o);
    operator_output(v.o, modulation, v.trem[j]);
}

// Feedback of a channel's first operator, from the previous frame's values.
inline int32_t feedback(const operator_struct *o)
{
    return (o->out_cur + o->out_prev) * o->feedback_mult / 2;
}

inline int32_t modulated_by(const operator_struct *o)
{
    return o->out_cur * 65536;
}

// The outputs a channel reaches; in OPL2 mode both sums are the same.
struct enables {
    int32_t left, right;
};

enables enables_of(const operator_struct *first, bool opl3)
{
    return opl3 ? enables{first->to_left, first->to_right} : enables{1, 1};
}

inline void mix(int j, int32_t v, enables e)
{
    block_left[j] += e.left * v;
    block_right[j] += e.right * v;
}

void run_oscillators(int n, uint8_t bd)
{
    const uint32_t vib_len = 8u << 24, trem_len = 53u << 24;
    int vib_shift = (bd & 0x40) ? 0 : 1;
    int trem_base = (bd & 0x80) ? 0 : 53;
    for (int j = 0; j < n; j++) {
        opl.vibtab_pos += opl.vibtab_add;
        if (opl.vibtab_pos >= vib_len)
            opl.vibtab_pos %= vib_len;
        block_vib[j] = opl.vib_table[opl.vibtab_pos >> 24] >> vib_shift;
        opl.tremtab_pos += opl.tremtab_add;
        if (opl.tremtab_pos >= trem_len)
            opl.tremtab_pos %= trem_len;
        block_trem[j] = opl.trem_table[trem_base + (opl.tremtab_pos >> 24)];
    }
}

void run_rhythm(int n, bool opl3)
{
    operator_struct *op = opl.op;
    enables e6 = enables_of(&op[6], opl3), e8 = enables_of(&op[8], opl3);

    // Bass drum: operators 6 and 15, or 15 alone with bit 0 of 0xC6 set.
    if (!(opl.adlibreg[0xC6] & 1)) {
        if (!is_off(&op[6]) || !is_off(&op[15])) {
            voice a = prepare(&op[6], true), b = prepare(&op[15], true);
            for (int j = 0; j < n; j++) {
                run(a, j, feedback(a.o));
                run(b, j, modulated_by(a.o));
                mix(j, 2 * b.o->out_cur, e6);
            }
        }
    } else if (!is_off(&op[15])) {
        voice b = prepare(&op[15], true);
        for (int j = 0; j < n; j++) {
            run(b, j, 0);
            mix(j, 2 * b.o->out_cur, e6);
        }
    }

    // Tom-tom: operator 8, never with feedback.
    if (!is_off(&op[8])) {
        voice t = prepare(&op[8], true);
        for (int j = 0; j < n; j++) {
            run(t, j, 0);
            mix(j, 2 * t.o->out_cur, e8);
        }
    }

    // Hi-hat, snare drum and top cymbal: operators 7, 16 and 17.
    if (!is_off(&op[7]) || !is_off(&op[16]) || !is_off(&op[17])) {
        voice h = prepare(&op[7], true), s = prepare(&op[16], true), c = prepare(&op[17], true);
        for (int j = 0; j < n; j++) {
            int32_t vj = block_vib[j] + 8;
            operator_advance_drums(h.o, h.vib[vj], s.o, s.vib[vj], c.o, c.vib[vj]);
            opfuncs[h.o->env_state](h.o);
            operator_output(h.o, 0, h.trem[j]);
            opfuncs[s.o->env_state](s.o);
            operator_output(s.o, 0, s.trem[j]);
            opfuncs[c.o->env_state](c.o);
            operator_output(c.o, 0, c.trem[j]);
            mix(j, 2 * (h.o->out_cur + s.o->out_cur + c.o->out_cur), e8);
        }
    }
}

void run_two_op(int n, operator_struct *op1, bool additive, enables e)
{
    operator_struct *op2 = op1 + 9;
    if (is_off(op1) && is_off(op2))
        return;
    voice a = prepare(op1, true), b = prepare(op2, true);
    if (additive) {
        for (int j = 0; j < n; j++) {
            run(a, j, feedback(op1));
            run(b, j, 0);
            mix(j, op1->out_cur + op2->out_cur, e);
        }
    } else {
        for (int j = 0; j < n; j++) {
            run(a, j, feedback(op1));
            run(b, j, modulated_by(op1));
            mix(j, op2->out_cur, e);
        }
    }
}

// A four-operator pair: op1, op2 of the first channel, op3, op4 of the
// channel three above it; cnt1 and cnt2 are the two connection bits.
void run_four_op(int n, operator_struct *op1, int cnt1, int cnt2, enables e)
{
    operator_struct *op2 = op1 + 9, *op3 = op1 + 3, *op4 = op1 + 12;
    bool off1 = is_off(op1), off2 = is_off(op2), off3 = is_off(op3), off4 = is_off(op4);
    voice a = prepare(op1, true), b = prepare(op2, true);
    voice c = prepare(op3, false), d = prepare(op4, false);

    if (cnt1 == 0 && cnt2 == 0) { // FM-FM
        if (off1 && off2 && off3 && off4)
            return;
        for (int j = 0; j < n; j++) {
            run(a, j, feedback(op1));
            run(b, j, modulated_by(op1));
            run(c, j, modulated_by(op2));
            run(d, j, modulated_by(op3));
            mix(j, op4->out_cur, e);
        }
    } else if (cnt1 == 0) { // FM-AM
        if (!(off1 && off2))
            for (int j = 0; j < n; j++) {
                run(a, j, feedback(op1));
                run(b, j, modulated_by(op1));
                mix(j, op2->out_cur, e);
            }
        if (!(off3 && off4))
            for (int j = 0; j < n; j++) {
                run(c, j, 0);
                run(d, j, modulated_by(op3));
                mix(j, op4->out_cur, e);
            }
    } else if (cnt2 == 0) { // AM-FM
        if (!off1)
            for (int j = 0; j < n; j++) {
                run(a, j, feedback(op1));
                mix(j, op1->out_cur, e);
            }
        if (!(off2 && off3 && off4))
            for (int j = 0; j < n; j++) {
                run(b, j, 0);
                run(c, j, modulated_by(op2));
                run(d, j, modulated_by(op3));
                mix(j, op4->out_cur, e);
            }
    } else { // AM-AM
        if (!off1)
            for (int j = 0; j < n; j++) {
                run(a, j, feedback(op1));
                mix(j, op1->out_cur, e);
            }
        if (!(off2 && off3))
            for (int j = 0; j < n; j++) {
                run(b, j, 0);
                run(c, j, modulated_by(op2));
                mix(j, op3->out_cur, e);
            }
        if (!off4)
            for (int j = 0; j < n; j++) {
                run(d, j, 0);
                mix(j, op4->out_cur, e);
            }
    }
}

void run_melodic(int n, bool opl3, bool rhythm)
{
    for (int ch = opl3 ? 17 : 8; ch >= 0; ch--) {
        if (rhythm && ch >= 6 && ch <= 8)
            continue;
        operator_struct *op1 = &opl.op[ch < 9 ? ch : ch + 9];
        unsigned k = ch < 9 ? (unsigned)ch : 0x100u + (unsigned)ch - 9;
        if (opl3 && op1->four_op_second)
            continue;
        int cnt1 = opl.adlibreg[0xC0 + k] & 1;
        enables e = enables_of(op1, opl3);
        if (opl3 && op1->four_op_first)
            run_four_op(n, op1, cnt1, opl.adlibreg[0xC3 + k] & 1, e);
        else
            run_two_op(n, op1, cnt1 != 0, e);
    }
}

int16_t clamp16(int32_t v)
{
    return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

} // namespace

void adlib_getsample(short *buffer, int count)
{
    while (count > 0) {
        int n = count < block_max ? count : block_max;
        uint8_t bd = opl.adlibreg[0xBD];
        bool opl3 = opl.adlibreg[0x105] & 1;
        bool rhythm = bd & 0x20;

        for (int j = 0; j < n; j++) {
            block_left[j] = 0;
            block_right[j] = 0;
        }
        run_oscillators(n, bd);
        if (rhythm)
            run_rhythm(n, opl3);
        run_melodic(n, opl3, rhythm);

        for (int j = 0; j < n; j++) {
            buffer[2 * j] = clamp16(block_left[j]);
            buffer[2 * j + 1] = clamp16(block_right[j]);
        }
        buffer += 2 * n;
        count -= n;
    }
}
