// Sample generation: the vibrato and tremolo oscillators, the connection of
// each channel's operators, the rhythm section, mixing and clamping.
//
// Frames are made in blocks of up to 512. Whether an operator or a group of
// operators (a part) runs, and which vibrato and tremolo sequence each
// operator uses, is decided once at the start of a block. These decisions
// depend only on the registers and on which operators are off, so they are
// kept as a plan that is made again only after a register write, a key-on
// or an operator going off (opl.plan_stale).
//
// Operators that sustain and off operators in running parts need less:
// sustain only counts ticks, and off operators only move their phase and
// pile up ticks. The plan advances their counters (and the off operators'
// phases) in bulk, in opl_settle, which runs before every register write
// and every new plan; their outputs are made frame by frame as before, or
// for off operators stay as they are.
//
// The plan lists the operator steps of one frame in stages: an operator
// modulated by another comes one stage after it. A frame runs the stages in
// order, so within a channel each operator still sees its modulator's
// output of the same frame, while the steps of one stage are independent
// and overlap in the processor. Operators of different parts or channels
// share no state, so this order makes the same frames as running each part
// through the whole block before the next; the one source they share, the
// noise generator, is drawn once per frame either way.
#include "fm/opl.h"
#include "fm/opl_envelope.h"
#include "fm/opl_internal.h"
#include "fm/opl_operator.h"

#include <array>

namespace {

constexpr int block_max = 512;

// Vibrato offset of an operator by its F-number top bits (row) and the
// oscillator value + 8 (column): ((top * v) / 8) * 4587520 / 50000, both
// divisions truncating. Row 0 serves the operators without vibrato.
constexpr auto make_vibrato_offsets()
{
    std::array<std::array<int32_t, 17>, 8> t{};
    for (int32_t top = 0; top < 8; top++)
        for (int32_t v = -8; v <= 8; v++)
            t[top][v + 8] = ((top * v) / 8) * 4587520 / 50000;
    return t;
}
constexpr auto vibrato_offsets = make_vibrato_offsets();

// The oscillator values of one frame, for every operator.
struct oscillators {
    int32_t vib;     // vibrato table value + 8, 0..16
    double trem[2];  // [0] 65536 (no tremolo), [1] the tremolo factor
};

const int32_t zero = 0;

// How a step runs: every part of it, or without the handler of a sustaining
// operator, or not at all while its operator is off.
enum step_kind { live, held, frozen };

// One operator in one frame: operator_advance with its vibrato offset, the
// envelope handler, operator_output with modulation = feedback term +
// source output * 65536, then its share of the two outputs.
struct step {
    operator_struct *o;
    step_kind kind;
    const int32_t *source;   // out_cur of the modulator, or zero
    int32_t half_feedback;   // feedback_mult / 2 when the step has feedback, else 0
    int32_t tremolo;         // index into oscillators::trem
    int32_t left, right;     // factors of out_cur in the outputs, 0 when not heard
    const double *wave;      // the operator's wave slice, as doubles
    uint32_t advance[17];    // phase_step + vibrato_term, by oscillator value
    int32_t vib_offset[17];  // the vibrato offsets themselves (hi-hat, snare, cymbal)
};

constexpr int stages = 4;

struct step_list {
    step steps[36];
    int count;
};

// How a step's modulation comes about.
enum modulation_kind { no_modulation, with_feedback, from_source };

modulation_kind modulation_of(const step &s)
{
    return s.half_feedback ? with_feedback : s.source != &zero ? from_source : no_modulation;
}

bool is_heard(const step &s)
{
    return s.left != 0 || s.right != 0;
}

// A run of steps in `order` of one kind, one modulation kind, all heard or
// none: its shape, kind * 6 + modulation kind * 2 + heard, picks the loop
// made for exactly that.
struct segment {
    const step *begin, *end;
    step_kind kind;
    int shape;
};

struct render_plan {
    step_list stage[stages];        // as planned, every kind
    step order[36];                 // the live and held steps, stage by stage
    segment segments[12 * stages];  // the runs of one shape in `order`, none empty
    int segment_count;
    step_list frozen_steps;         // off operators: advanced in bulk only
    int32_t frozen_left, frozen_right; // their share of the outputs
    bool drums;    // hi-hat, snare drum and top cymbal run together
    step hh, sd, cy;
    // With the depth bits of register 0xBD: the vibrato table value + 8 by
    // position (halved when bit 6 is clear), the tremolo factors (deep with
    // bit 7 set, shallow otherwise).
    int32_t vib[8];
    const int32_t *trem;
};

render_plan plan;

bool is_off(const operator_struct *o)
{
    return o->env_state == env_off;
}

// The feedback term ((out_cur + out_prev) * feedback_mult) / 2 is exact
// with half the factor: feedback_mult is 0 or a power of two from 512 up.
step make_step(operator_struct *o, const operator_struct *source, bool vibrato_allowed, bool feedback)
{
    step s{};
    s.o = o;
    s.kind = o->env_state == env_off ? frozen : o->env_state == env_sustain ? held : live;
    s.source = source ? &source->out_cur : &zero;
    s.half_feedback = feedback ? o->feedback_mult / 2 : 0;
    s.tremolo = o->tremolo_on ? 1 : 0;
    int32_t top = vibrato_allowed && o->vibrato_on && !is_off(o) ? o->fnum_top : 0;
    s.wave = wavtable_double + (o->wave_ptr - wavtable);
    for (int v = 0; v < 17; v++) {
        s.vib_offset[v] = vibrato_offsets[top][v];
        s.advance[v] = o->phase_step + vibrato_term(vibrato_offsets[top][v], o->phase_step);
    }
    return s;
}

step &add(int stage, operator_struct *o, const operator_struct *source, bool vibrato_allowed,
          bool feedback)
{
    step_list &l = plan.stage[stage];
    step &s = l.steps[l.count++];
    s = make_step(o, source, vibrato_allowed, feedback);
    return s;
}

// An operator of a part that runs, in the stage after its modulator's.
step &add_step(int stage, operator_struct *o, const operator_struct *source, bool vibrato_allowed = true)
{
    return add(stage, o, source, vibrato_allowed, false);
}

// A channel's first operator, with its feedback.
step &add_first(operator_struct *o)
{
    return add(0, o, nullptr, true, true);
}

struct enables {
    int32_t left, right;
};

// The outputs a channel reaches; in OPL2 mode both sums are the same.
enables enables_of(const operator_struct *first, bool opl3)
{
    return opl3 ? enables{first->to_left, first->to_right} : enables{1, 1};
}

// The step's output is added to the outputs, `times` times.
void heard(step &s, int32_t times, enables e)
{
    s.left = times * e.left;
    s.right = times * e.right;
}

void plan_rhythm(bool opl3)
{
    operator_struct *op = opl.op;
    enables e6 = enables_of(&op[6], opl3), e8 = enables_of(&op[8], opl3);

    // Bass drum: operators 6 and 15, or 15 alone with bit 0 of 0xC6 set.
    if (!(opl.adlibreg[0xC6] & 1)) {
        if (!is_off(&op[6]) || !is_off(&op[15])) {
            add_first(&op[6]);
            heard(add_step(1, &op[15], &op[6]), 2, e6);
        }
    } else if (!is_off(&op[15])) {
        heard(add_step(0, &op[15], nullptr), 2, e6);
    }

    // Tom-tom: operator 8, never with feedback.
    if (!is_off(&op[8]))
        heard(add_step(0, &op[8], nullptr), 2, e8);

    // Hi-hat, snare drum and top cymbal: operators 7, 16 and 17.
    if (!is_off(&op[7]) || !is_off(&op[16]) || !is_off(&op[17])) {
        plan.drums = true;
        plan.hh = make_step(&op[7], nullptr, true, false);
        plan.sd = make_step(&op[16], nullptr, true, false);
        plan.cy = make_step(&op[17], nullptr, true, false);
        heard(plan.hh, 2, e8);
        heard(plan.sd, 2, e8);
        heard(plan.cy, 2, e8);
    }
}

void plan_two_op(operator_struct *op1, bool additive, enables e)
{
    operator_struct *op2 = op1 + 9;
    if (is_off(op1) && is_off(op2))
        return;
    step &a = add_first(op1);
    if (additive) {
        heard(a, 1, e);
        heard(add_step(0, op2, nullptr), 1, e);
    } else {
        heard(add_step(1, op2, op1), 1, e);
    }
}

// A four-operator pair: op1, op2 of the first channel, op3, op4 of the
// channel three above it; cnt1 and cnt2 are the two connection bits. The
// third and fourth operators never get vibrato.
void plan_four_op(operator_struct *op1, int cnt1, int cnt2, enables e)
{
    operator_struct *op2 = op1 + 9, *op3 = op1 + 3, *op4 = op1 + 12;
    bool off1 = is_off(op1), off2 = is_off(op2), off3 = is_off(op3), off4 = is_off(op4);

    if (cnt1 == 0 && cnt2 == 0) { // FM-FM
        if (off1 && off2 && off3 && off4)
            return;
        add_first(op1);
        add_step(1, op2, op1);
        add_step(2, op3, op2, false);
        heard(add_step(3, op4, op3, false), 1, e);
    } else if (cnt1 == 0) { // FM-AM
        if (!(off1 && off2)) {
            add_first(op1);
            heard(add_step(1, op2, op1), 1, e);
        }
        if (!(off3 && off4)) {
            add_step(0, op3, nullptr, false);
            heard(add_step(1, op4, op3, false), 1, e);
        }
    } else if (cnt2 == 0) { // AM-FM
        if (!off1)
            heard(add_first(op1), 1, e);
        if (!(off2 && off3 && off4)) {
            add_step(0, op2, nullptr);
            add_step(1, op3, op2, false);
            heard(add_step(2, op4, op3, false), 1, e);
        }
    } else { // AM-AM
        if (!off1)
            heard(add_first(op1), 1, e);
        if (!(off2 && off3)) {
            add_step(0, op2, nullptr);
            heard(add_step(1, op3, op2, false), 1, e);
        }
        if (!off4)
            heard(add_step(0, op4, nullptr, false), 1, e);
    }
}

// Sorts the planned steps by stage and shape; the off operators' share of
// the outputs is fixed while the plan holds.
void sort_steps()
{
    plan.frozen_steps.count = 0;
    plan.frozen_left = plan.frozen_right = 0;
    plan.segment_count = 0;
    int n = 0;
    for (int i = 0; i < stages; i++)
        for (step_kind kind : {live, held})
            for (modulation_kind mod : {no_modulation, with_feedback, from_source})
                for (bool heard : {false, true}) {
                    int begin = n;
                    for (int k = 0; k < plan.stage[i].count; k++) {
                        const step &s = plan.stage[i].steps[k];
                        if (s.kind == kind && modulation_of(s) == mod && is_heard(s) == heard)
                            plan.order[n++] = s;
                    }
                    if (n > begin)
                        plan.segments[plan.segment_count++] = {plan.order + begin, plan.order + n, kind,
                                                               kind * 6 + mod * 2 + heard};
                }
    for (int i = 0; i < stages; i++)
        for (int k = 0; k < plan.stage[i].count; k++) {
            const step &s = plan.stage[i].steps[k];
            if (s.kind != frozen)
                continue;
            plan.frozen_steps.steps[plan.frozen_steps.count++] = s;
            plan.frozen_left += s.left * s.o->out_cur;
            plan.frozen_right += s.right * s.o->out_cur;
        }
}

void make_plan()
{
    opl_settle();
    plan.drums = false;
    for (step_list &l : plan.stage)
        l.count = 0;
    bool opl3 = opl.adlibreg[0x105] & 1;
    uint8_t bd = opl.adlibreg[0xBD];
    bool rhythm = bd & 0x20;
    for (int i = 0; i < 8; i++)
        plan.vib[i] = (opl.vib_table[i] >> ((bd & 0x40) ? 0 : 1)) + 8;
    plan.trem = opl.trem_table + ((bd & 0x80) ? 0 : 53);
    if (rhythm)
        plan_rhythm(opl3);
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
            plan_four_op(op1, cnt1, opl.adlibreg[0xC3 + k] & 1, e);
        else
            plan_two_op(op1, cnt1 != 0, e);
    }
    sort_steps();
}

// Both oscillators move on by one frame; the depth bits of register 0xBD
// chose the plan's tables.
oscillators next_oscillators()
{
    const uint32_t vib_len = 8u << 24, trem_len = 53u << 24;
    opl.vibtab_pos += opl.vibtab_add;
    if (opl.vibtab_pos >= vib_len)
        opl.vibtab_pos %= vib_len;
    opl.tremtab_pos += opl.tremtab_add;
    if (opl.tremtab_pos >= trem_len)
        opl.tremtab_pos %= trem_len;
    oscillators osc;
    osc.vib = plan.vib[opl.vibtab_pos >> 24];
    osc.trem[0] = 65536.0;
    osc.trem[1] = plan.trem[opl.tremtab_pos >> 24];
    return osc;
}

// opfuncs[o->env_state](o), with the handlers of the frequent states inline.
inline void run_envelope(operator_struct *o)
{
    switch (o->env_state) {
    case env_sustain:
        operator_sustain(o);
        break;
    case env_decay:
        operator_decay(o);
        break;
    case env_release:
    case env_fade:
        operator_release(o);
        break;
    case env_off:
        break;
    default:
        opfuncs[o->env_state](o);
        break;
    }
}

// The steps of one segment in one frame; their shares of the outputs are
// added to the sums. The phase moves as operator_advance moves it: by
// phase_step plus the vibrato term, both in the step's advance table. A
// sustaining operator's handler only counts ticks, which opl_settle does for
// all frames of the plan at once.
template <step_kind kind, modulation_kind mod, bool heard>
inline void run_steps(const step *s, const step *end, const oscillators &osc, int32_t &left, int32_t &right)
{
    const int32_t vib = osc.vib;
    const double trem[2] = {osc.trem[0], osc.trem[1]};
    int32_t sum_left = 0, sum_right = 0;
    for (; s < end; s++) {
        operator_struct *o = s->o;
        int32_t modulation = 0;
        if (mod == with_feedback)
            modulation = (o->out_cur + o->out_prev) * s->half_feedback;
        else if (mod == from_source)
            modulation = *s->source * 65536;
        uint32_t phase_out = o->phase;
        o->phase_out = phase_out;
        o->phase = phase_out + s->advance[vib];
        if (kind == live) {
            o->tick_accum += opl.generator_add;
            run_envelope(o);
            if (o->env_state != env_off)
                operator_emit(o, s->wave[wave_index(o, modulation, phase_out)], trem[s->tremolo]);
        } else {
            operator_emit(o, s->wave[wave_index(o, modulation, phase_out)], trem[s->tremolo]);
        }
        if (heard) {
            sum_left += s->left * o->out_cur;
            sum_right += s->right * o->out_cur;
        }
    }
    left += sum_left;
    right += sum_right;
}

void run_segment(const segment &g, const oscillators &osc, int32_t &left, int32_t &right)
{
    const step *b = g.begin, *e = g.end;
    switch (g.shape) {
    case 0: run_steps<live, no_modulation, false>(b, e, osc, left, right); break;
    case 1: run_steps<live, no_modulation, true>(b, e, osc, left, right); break;
    case 2: run_steps<live, with_feedback, false>(b, e, osc, left, right); break;
    case 3: run_steps<live, with_feedback, true>(b, e, osc, left, right); break;
    case 4: run_steps<live, from_source, false>(b, e, osc, left, right); break;
    case 5: run_steps<live, from_source, true>(b, e, osc, left, right); break;
    case 6: run_steps<held, no_modulation, false>(b, e, osc, left, right); break;
    case 7: run_steps<held, no_modulation, true>(b, e, osc, left, right); break;
    case 8: run_steps<held, with_feedback, false>(b, e, osc, left, right); break;
    case 9: run_steps<held, with_feedback, true>(b, e, osc, left, right); break;
    case 10: run_steps<held, from_source, false>(b, e, osc, left, right); break;
    default: run_steps<held, from_source, true>(b, e, osc, left, right); break;
    }
}

int16_t clamp16(int32_t v)
{
    return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

} // namespace

// Per frame, a sustaining operator's handler adds tick_accum >> 16 to
// tick_count and keeps the fraction; with tick_accum below 2^16 before each
// frame's generator_add, k frames do the same as one step over the sum. An
// off operator without vibrato moves its phase by phase_step and piles up
// generator_add each frame.
void opl_settle()
{
    uint64_t k = opl.plan_frames;
    if (k == 0)
        return;
    opl.plan_frames = 0;
    for (int i = 0; i < plan.segment_count; i++) {
        if (plan.segments[i].kind != held)
            continue;
        for (const step *s = plan.segments[i].begin; s < plan.segments[i].end; s++) {
            operator_struct *o = s->o;
            uint64_t total = o->tick_accum + k * opl.generator_add;
            o->tick_count += (uint32_t)(total >> 16);
            o->tick_accum = (uint32_t)(total & 0xFFFF);
        }
    }
    for (int n = 0; n < plan.frozen_steps.count; n++) {
        operator_struct *o = plan.frozen_steps.steps[n].o;
        o->phase_out = o->phase + (uint32_t)((k - 1) * o->phase_step);
        o->phase += (uint32_t)(k * o->phase_step);
        o->tick_accum += (uint32_t)(k * opl.generator_add);
    }
}

void adlib_getsample(short *buffer, int count)
{
    while (count > 0) {
        int n = count < block_max ? count : block_max;
        if (opl.plan_stale) {
            make_plan();
            opl.plan_stale = false;
        }
        for (int j = 0; j < n; j++) {
            oscillators osc = next_oscillators();
            int32_t left = 0, right = 0;
            if (plan.drums) {
                step *d[3] = {&plan.hh, &plan.sd, &plan.cy};
                operator_advance_drums(d[0]->o, d[0]->vib_offset[osc.vib], d[1]->o, d[1]->vib_offset[osc.vib],
                                       d[2]->o, d[2]->vib_offset[osc.vib]);
                for (const step *s : d) {
                    run_envelope(s->o);
                    operator_output(s->o, 0, osc.trem[s->tremolo]);
                    left += s->left * s->o->out_cur;
                    right += s->right * s->o->out_cur;
                }
            }
            for (int i = 0; i < plan.segment_count; i++) {
                const segment &g = plan.segments[i];
                run_segment(g, osc, left, right);
            }
            left += plan.frozen_left;
            right += plan.frozen_right;
            if (++opl.plan_frames == 65536) // keep the bulk counts small
                opl_settle();
            buffer[2 * j] = clamp16(left);
            buffer[2 * j + 1] = clamp16(right);
        }
        buffer += 2 * n;
        count -= n;
    }
}
