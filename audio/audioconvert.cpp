#include "audio/audioconvert.h"

#include "audio/box_average.h"
#include "common/report.h"
#include "audio/fm_input.h"
#include "audio/input_buffer.h"
#include "audio/little_endian.h"
#include "audio/output_pieces.h"
#include "audio/pcm_frame.h"
#include "audio/sample_stage.h"
#include "common/bigendian.h"

#include <cstdint>

namespace {

enum : uint32_t { advance_marker = 0xFFFFFFFF };
enum : size_t { advance_bytes = 4, event_bytes = 8 };
enum : size_t { block_frames = 1024, frame_bytes = 4 };
const uint64_t nanoseconds = 1000000000;

FILE *open_piece(converter_parameters *parameters)
{
    FILE *stream = parameters->open_output(parameters->output_context);
    if (!stream)
        report_fatal("Error: Can't open output file.\n");
    if (parameters->output_format == output_wav)
        write_wav_header(parameters, stream, unknown_frames);
    return stream;
}

void write_block(const unsigned char *block, size_t frames, FILE *stream)
{
    if (fwrite(block, frame_bytes, frames, stream) != frames)
        report_fatal("Error: Can't write to output file.\n");
}

// The input buffer: the unconsumed bytes run from the engine's cursor to
// data + held. The engine compares its cursor with a guard: before the end
// of the input it lies where 4095 bytes are left, and reaching it means
// refilling; after the end it lies where 7 bytes are left, and reaching it
// means there is no record.
struct input_state {
    FILE *input;
    size_t held = 0;
    bool at_end = false;
    unsigned char data[input_buffer_size];
};

// Refills the buffer, whose unconsumed bytes start at `cur`; gives the new
// guard. The cursor is then data.
[[gnu::noinline]] const unsigned char *refill_buffer(input_state &in, const unsigned char *cur)
{
    size_t begin = (size_t)(cur - in.data);
    input_refill r = refill_input(in.data, begin, in.held - begin, in.input);
    in.held = r.held;
    in.at_end = r.at_end;
    if (!in.at_end)
        return in.data + in.held - input_refill_level;
    return in.data + (in.held >= event_bytes ? in.held - (event_bytes - 1) : 0);
}

// The output side of a conversion: the current piece and its frames.
struct output_state {
    converter_parameters *parameters;
    FILE *stream;
    uint64_t piece_frames;  // frames of the piece written out in full blocks
    unsigned char block[block_frames * frame_bytes];
};

// Writes the full block; a piece beyond the split limit is finished and
// the next one opened.
[[gnu::noinline]] void flush_block(output_state &o)
{
    write_block(o.block, block_frames, o.stream);
    o.piece_frames += block_frames;
    finish_if_interrupted(o.parameters, o.stream, o.piece_frames);
    if (o.piece_frames > o.parameters->output_split) {
        finish_output_file(o.parameters, o.stream, o.piece_frames);
        o.stream = open_piece(o.parameters);
        o.piece_frames = 0;
    }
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

// What do_filter gives for the filter a0 = 1, b0 = 1.
inline int16_t scale_stage(double gain, double volume, int16_t sample, uint64_t &clipped)
{
    return clip_sample(volume * sample * gain, clipped);
}

// The main loop and the end of the conversion. One copy is made for each
// kind of input and stage, so that the loop decides nothing it could
// decide once.
template <bool fm, stage_kind kind>
void convert_records(converter_parameters *parameters, filter_state &state, FILE *stream)
{
    uint64_t clipped = 0;
    const double gain = parameters->gain;
    const uint32_t rate = parameters->output_rate;
    FILE *input = parameters->input_file;

    // The output clock. Frame k lies at floor(k / rate) seconds plus
    // floor((k mod rate) * 10^9 / rate) ns; within a second that fraction
    // grows by fraction_step or fraction_step + 1 ns a frame, as the
    // remainder of (k mod rate) * 10^9 / rate carries, so no division is
    // needed and nothing drifts.
    uint64_t input_time = 0, next_output_time = 0;
    // The first frame (at 0 ns) has the source values 0: nothing is held
    // for any time before it, so its area is 0, and with this start the
    // period it is divided by is 1 rather than 0.
    uint64_t previous_output_time = UINT64_MAX;
    uint64_t second_start = 0;  // second * 10^9
    uint32_t sample_in_second = 0;
    uint64_t fraction_remainder = 0;
    const uint64_t fraction_step = nanoseconds / rate, remainder_step = nanoseconds % rate;

    // PCM: area_left and area_right hold the integral of the held values
    // from the previous frame's time up to next_output_time, as if the held
    // values lasted until then; a record at time R corrects them by
    // (next_output_time - R) times the change. That is the sum of value
    // times duration over the output period, one record at a time.
    // The values in force (16-bit, kept wide for the arithmetic).
    int64_t held_left = -32768, held_right = -32768;
    int64_t area_left = 0, area_right = 0;
    float volume_left = 1.0f, volume_right = 1.0f;

    input_state in;
    in.input = input;
    const unsigned char *cur = in.data, *guard = in.data;
    auto refill = [&] {
        guard = refill_buffer(in, cur);
        cur = in.data;
    };

    output_state output;
    output.parameters = parameters;
    output.stream = stream;
    output.piece_frames = 0;
    unsigned char *out = output.block;
    unsigned char *const block_end = output.block + sizeof output.block;

    // Each pass of the loop refills the input buffer when it runs low,
    // writes the output block when it is full, then takes one record or
    // makes one frame. Taking a record changes no block, and making a
    // frame consumes no input: so the records due before the next frame are
    // taken in the inner loop, each followed by its refill check, and each
    // frame by its flush.
    if (cur >= guard && !in.at_end)
        refill();
    for (;;) {
        bool have_record;
        for (;;) {
            have_record = cur < guard;
            if (!have_record)
                break;
            const unsigned char *record = cur;
            uint32_t delta = be32(record);
            uint64_t record_time = input_time + delta;
            if (next_output_time < record_time)
                break;
            if (delta == advance_marker) {
                cur += advance_bytes;
            } else {
                int64_t first = (int16_t)be16(record + 4), second = (int16_t)be16(record + 6);
                cur += event_bytes;
                if (fm) {
                    fm_input_event((uint16_t)first, (uint16_t)second, volume_left, volume_right);
                } else {
                    int64_t rest = (int64_t)(next_output_time - record_time);
                    area_left += rest * (first - held_left);
                    area_right += rest * (second - held_right);
                }
                held_left = first;
                held_right = second;
            }
            input_time = record_time;
            if (cur >= guard && !in.at_end)
                refill();
        }

        // The frame at t = next_output_time.
        const uint64_t t = next_output_time;
        const uint64_t period = t - previous_output_time;
        if (!fm && kind != stage_kind::general) {
            put_le32(out, pcm_frame<kind == stage_kind::scale>(area_left, area_right, period, gain,
                                                              clipped));
        } else {
            stereo_sample source;
            if (fm) {
                fm_input_frame(source.left, source.right);
            } else {
                source.left = box_average(area_left, period);
                source.right = box_average(area_right, period);
            }
            stereo_sample v;
            if (kind == stage_kind::general)
                v = do_filter(state, gain, volume_left, volume_right, source, clipped);
            else if (kind == stage_kind::scale)
                v = {scale_stage(gain, volume_left, source.left, clipped),
                     scale_stage(gain, volume_right, source.right, clipped)};
            else
                v = source;
            put_le32(out, pack_frame(v.left, v.right));
        }
        out += frame_bytes;

        if (++sample_in_second == rate) {
            sample_in_second = 0;
            second_start += nanoseconds;
            fraction_remainder = 0;
            next_output_time = second_start;
        } else {
            fraction_remainder += remainder_step;
            uint64_t carry = fraction_remainder >= rate;
            fraction_remainder = carry ? fraction_remainder - rate : fraction_remainder;
            next_output_time += fraction_step + carry;
        }
        if (!have_record)
            break;
        previous_output_time = t;
        if (!fm) {
            int64_t period = (int64_t)(next_output_time - t);
            area_left = period * held_left;
            area_right = period * held_right;
        }

        if (out == block_end) {
            flush_block(output);
            out = output.block;
        }
    }

    size_t frames = (size_t)(out - output.block) / frame_bytes;
    write_block(output.block, frames, output.stream);
    finish_output_file(parameters, output.stream, output.piece_frames + frames);
    fclose(input);
    fprintf(stderr, "Note: %llu samples clipped by filtering / amplification.\n",
            (unsigned long long)clipped);
}

}  // namespace

void audioconvert(converter_parameters *parameters, const filter *f)
{
    filter_storage storage;
    filter_state state = make_filter_state(f, storage);
    FILE *stream = open_piece(parameters);
    const bool fm = parameters->input_format == input_fm;
    if (fm)
        fm_input_setup(parameters->output_rate);

    switch (pick_stage(state, parameters->gain, fm)) {
    case stage_kind::general:
        return fm ? convert_records<true, stage_kind::general>(parameters, state, stream)
                  : convert_records<false, stage_kind::general>(parameters, state, stream);
    case stage_kind::scale:
        return fm ? convert_records<true, stage_kind::scale>(parameters, state, stream)
                  : convert_records<false, stage_kind::scale>(parameters, state, stream);
    case stage_kind::unity:
        return convert_records<false, stage_kind::unity>(parameters, state, stream);
    }
}
