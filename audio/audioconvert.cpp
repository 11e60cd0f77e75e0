#include "audio/audioconvert.h"

#include "audio/fm_input.h"
#include "audio/frame_stages.h"
#include "audio/output_clock.h"
#include "audio/output_writer.h"
#include "audio/record_reader.h"
#include "audio/sample_hold.h"
#include "audio/sample_stage.h"

#include <algorithm>
#include <cstdint>

// The conversion runs one output block at a time, through its stages:
// records are read and the frames due among them made (for PCM input the
// held values summed into each frame's area, then box averaged; for FM
// input one frame from the synthesizer each), the frames go through the
// sample stage (volume, filter, gain and clipping with the clip count)
// into the block, and full blocks are written out. Taking a record
// changes no block and making a frame consumes no input, so the stages can
// run a block at a time with the same bytes as frame by frame.

namespace {

// One frame from the synthesizer, times the volumes, into v[0] and v[1].
inline void fm_frame(opl_chip &chip, const float (&volume)[2], double *v)
{
    int16_t left, right;
    fm_input_frame(chip, left, right);
    v[0] = (double)volume[0] * left;
    v[1] = (double)volume[1] * right;
}

// How the sample stage is run: the general filter; or, for the plain
// filter a0 = 1, b0 = 1 without delay, the same arithmetic without the
// histories (a sum of one term and a division by 1 change nothing); or, for
// PCM input at unity gain, not at all: every value passes unchanged and
// nothing can clip.
enum class stage_kind { general, scale, unity };

stage_kind pick_stage(const filter_state &s, double gain, bool fm)
{
    if (s.n != 1 || s.m != 1 || s.numerator[0] != 1.0 || s.denominator[0] != 1.0 || s.delay != 0)
        return stage_kind::general;
    return !fm && gain == 1.0 ? stage_kind::unity : stage_kind::scale;
}

// The frames of one block on their way through the stages.
struct block_values {
    frame_areas areas;                       // PCM: the areas, before the box average
    alignas(64) double v[2 * block_frames];  // the sample stage's values, left then right
};

// Takes the FM records due before each frame and makes up to `room`
// frames, each the synthesizer's values times the volumes into v; sets
// `final` with the frame made when no record is left. The frames before
// the next record's time are made in one run, without looking at the
// records again.
size_t fm_frames(opl_chip &chip, record_reader &in, output_clock &clock, float (&volume)[2],
                 double *v, size_t room, bool &final)
{
    size_t k = 0;
    while (k < room) {
        uint64_t record_time = 0;
        bool have_record;
        for (;;) {
            have_record = in.have_record();
            if (!have_record)
                break;
            uint32_t delta = in.delta();
            record_time = in.time + delta;
            if (clock.next < record_time)
                break;
            if (delta == advance_marker) {
                in.consume(advance_bytes);
            } else {
                uint16_t command = (uint16_t)in.first_word(), argument = (uint16_t)in.second_word();
                in.consume(event_bytes);
                fm_input_event(chip, command, argument, volume[0], volume[1]);
            }
            in.time = record_time;
        }
        if (!have_record) {
            fm_frame(chip, volume, v + 2 * k);
            final = true;
            return k + 1;
        }
        do {
            size_t n = std::min(room - k, (size_t)clock.frames_before(record_time));
            for (size_t i = k; i < k + n; i++)
                fm_frame(chip, volume, v + 2 * i);
            clock.advance_by((uint32_t)n);
            k += n;
        } while (k < room && clock.next < record_time);
    }
    return room;
}

// The sample stage for the whole conversion: the filter, the gain and the
// clip count.
struct stage_run {
    filter_state &state;
    double gain;
    uint64_t clipped = 0;
};

// The values of `count` frames through the filter, gain and clipping,
// into the block at `out`.
template <stage_kind kind>
void sample_stage(stage_run &stage, double *v, size_t count, unsigned char *out)
{
    size_t primed = 0;
    if (kind == stage_kind::general) {
        primed = filter_frames(stage.state, v, count);
        for (size_t i = 0; i < 4 * primed; i++)
            out[i] = 0;
    }
    clip_frames(v + 2 * primed, count - primed, stage.gain, out + 4 * primed, stage.clipped);
}

// The main loop and the end of the conversion, one copy for each kind of
// input and stage, so that the loop decides nothing it could decide once.
template <bool fm, stage_kind kind> void convert_records(converter_parameters *parameters,
                                                         filter_state &state, output_writer &output,
                                                         opl_chip *chip)
{
    stage_run stage = {state, parameters->gain};
    record_reader in(parameters->input_file);
    output_clock clock(parameters->output_rate);
    sample_source source = {in, clock, {}};
    float volume[2] = {1.0f, 1.0f};  // only FM volume changes alter them
    block_values b;

    for (;;) {
        bool final = false;
        unsigned char *out = output.end();
        size_t count;
        if (fm) {
            count = fm_frames(*chip, in, clock, volume, b.v, output.room(), final);
        } else {
            count = hold_samples(source, b.areas, output.room(), final);
            if (kind == stage_kind::unity)
                box_frames(b.areas, count, out);
            else
                box_values(b.areas, count, b.v);
        }
        if (kind != stage_kind::unity)
            sample_stage<kind>(stage, b.v, count, out);
        output.frames += count;
        if (final)
            break;
        if (output.room() == 0)
            output.flush();
    }

    output.finish();
    fclose(parameters->input_file);
    fprintf(stderr, "Note: %llu samples clipped by filtering / amplification.\n",
            (unsigned long long)stage.clipped);
}

}  // namespace

void audioconvert(converter_parameters *parameters, const filter *f)
{
    filter_storage storage;
    filter_state state = make_filter_state(f, storage);
    output_writer output(parameters);
    const bool fm = parameters->input_format == input_fm;
    const fm_chip chip = fm ? fm_input_setup(parameters->output_rate) : fm_chip();

    switch (pick_stage(state, parameters->gain, fm)) {
    case stage_kind::general:
        return fm ? convert_records<true, stage_kind::general>(parameters, state, output,
                                                               chip.get())
                  : convert_records<false, stage_kind::general>(parameters, state, output,
                                                                chip.get());
    case stage_kind::scale:
        return fm ? convert_records<true, stage_kind::scale>(parameters, state, output, chip.get())
                  : convert_records<false, stage_kind::scale>(parameters, state, output,
                                                              chip.get());
    case stage_kind::unity:
        return convert_records<false, stage_kind::unity>(parameters, state, output, chip.get());
    }
}
