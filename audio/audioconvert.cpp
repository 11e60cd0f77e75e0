#include "audio/audioconvert.h"

#include "audio/die.h"
#include "audio/fm_input.h"
#include "audio/input_buffer.h"
#include "audio/little_endian.h"
#include "audio/output_pieces.h"
#include "audio/sample_stage.h"
#include "common/bigendian.h"

#include <cstdint>
#include <vector>

namespace {

enum : uint32_t { advance_marker = 0xFFFFFFFF };
enum : size_t { advance_bytes = 4, event_bytes = 8 };
enum : size_t { block_frames = 1024, frame_bytes = 4 };
const uint64_t nanoseconds = 1000000000;

// Storage behind a filter_state: made once, before the first frame.
struct filter_storage {
    std::vector<double> numerator, denominator, history;
};

filter_state make_filter_state(const filter *f, filter_storage &storage)
{
    bool have_numerator = f && !f->numerator.empty();
    bool have_denominator = f && !f->denominator.empty();
    storage.numerator = have_numerator ? f->numerator : std::vector<double>{1.0};
    storage.denominator = have_denominator ? f->denominator : std::vector<double>{1.0};
    filter_state s;
    s.numerator = storage.numerator.data();
    s.n = (uint32_t)storage.numerator.size();
    s.denominator = storage.denominator.data();
    s.m = (uint32_t)storage.denominator.size();
    s.delay = f ? f->delay : 0;
    if (s.delay >= s.n)
        die("Error: Filter delay too large (not enough coefficients).\n");
    storage.history.assign(2 * ((size_t)s.n + s.m), 0.0);
    double *h = storage.history.data();
    s.input_history[0] = h;
    s.input_history[1] = h + s.n;
    s.output_history[0] = h + 2 * (size_t)s.n;
    s.output_history[1] = h + 2 * (size_t)s.n + s.m;
    s.primed[0] = s.primed[1] = 0;
    return s;
}

FILE *open_piece(converter_parameters *parameters)
{
    FILE *stream = parameters->open_output(parameters->output_context);
    if (!stream)
        die("Error: Can't open output file.\n");
    if (parameters->output_format == output_wav)
        write_wav_header(parameters, stream, unknown_frames);
    return stream;
}

void write_block(const unsigned char *block, size_t frames, FILE *stream)
{
    if (fwrite(block, frame_bytes, frames, stream) != frames)
        die("Error: Can't write to output file.\n");
}

// The mean of the held signal over one output period, truncated toward
// zero: area / period, exactly, without a division. `inverse` is 1.0 /
// period; the quotient from it is off by at most one (it is below 2^16 and
// the relative error of the double product is near 2^-52), and the
// remainder tells which way.
inline int16_t box_average(int64_t area, uint64_t period, double inverse)
{
    uint64_t magnitude = area < 0 ? 0 - (uint64_t)area : (uint64_t)area;
    uint64_t q = (uint64_t)(int64_t)((double)magnitude * inverse);
    int64_t remainder = (int64_t)(magnitude - q * period);
    if (remainder < 0)
        q--;
    else if ((uint64_t)remainder >= period)
        q++;
    return (int16_t)(area < 0 ? -(int64_t)q : (int64_t)q);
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
    double r = volume * sample * gain;
    if (r < -32768.0) {
        clipped++;
        return -32768;
    }
    if (r > 32767.0) {
        clipped++;
        return 32767;
    }
    if (r != r) {
        clipped++;
        return 0;
    }
    return (int16_t)r;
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
    const uint64_t split = parameters->output_split;
    FILE *input = parameters->input_file;

    uint64_t input_time = 0, next_output_time = 0, previous_output_time = 0;
    uint64_t last_change_time = 0, second = 0;
    uint32_t sample_in_second = 0;
    // The fraction of the second kept as quotient and remainder of
    // sample_in_second * 10^9 / rate, so that the clock needs no division.
    uint64_t fraction = 0, fraction_remainder = 0;
    const uint64_t fraction_step = nanoseconds / rate, remainder_step = nanoseconds % rate;
    // Two frame times in a row lie fraction_step or fraction_step + 1 ns
    // apart, also across a whole second.
    const double inverse_short = 1.0 / (double)fraction_step;
    const double inverse_long = 1.0 / (double)(fraction_step + 1);
    int16_t held_left = -32768, held_right = -32768;
    int64_t area_left = 0, area_right = 0;
    float volume_left = 1.0f, volume_right = 1.0f;
    uint64_t piece_frames = 0;

    // The input buffer: unconsumed bytes are data[pos, end). It is refilled
    // once pos reaches refill_at, which lies where 4095 bytes are left, or
    // nowhere once the end of the input has been seen.
    unsigned char data[input_buffer_size];
    size_t pos = 0, end = 0, refill_at = 0;
    unsigned char block[block_frames * frame_bytes];
    size_t block_used = 0;

    auto refill = [&] {
        input_refill r = refill_input(data, pos, end - pos, input);
        pos = 0;
        end = r.held;
        refill_at = r.at_end ? SIZE_MAX : end - input_refill_level;
    };

    // Each pass: refill, flush a full block, then take one record or make
    // one frame. The records due before the next frame are taken in the
    // inner loop, each as a pass of its own; no block fills between them.
    for (;;) {
        if (pos >= refill_at)
            refill();

        if (block_used == block_frames) {
            write_block(block, block_frames, stream);
            piece_frames += block_frames;
            if (piece_frames > split) {
                finish_output_file(parameters, stream, piece_frames);
                stream = open_piece(parameters);
                piece_frames = 0;
            }
            block_used = 0;
        }

        // Before the end of the input more than 4095 bytes are held here;
        // after it a record needs 8 bytes, even an advance record.
        bool have_record;
        for (;;) {
            have_record = end - pos >= event_bytes;
            if (!have_record)
                break;
            const unsigned char *record = data + pos;
            uint32_t delta = be32(record);
            uint64_t record_time = input_time + delta;
            if (next_output_time < record_time)
                break;
            if (delta == advance_marker) {
                pos += advance_bytes;
            } else {
                if (!fm) {
                    int64_t held_for = (int64_t)(record_time - last_change_time);
                    area_left += held_for * held_left;
                    area_right += held_for * held_right;
                    last_change_time = record_time;
                }
                held_left = (int16_t)be16(record + 4);
                held_right = (int16_t)be16(record + 6);
                pos += event_bytes;
                if (fm)
                    fm_input_event((uint16_t)held_left, (uint16_t)held_right, volume_left,
                                   volume_right);
            }
            input_time = record_time;
            if (pos >= refill_at)
                refill();
        }

        // The frame at next_output_time.
        const uint64_t t = next_output_time;
        int16_t left = 0, right = 0;
        if (fm) {
            fm_input_frame(left, right);
        } else {
            if (t > previous_output_time) {
                int64_t held_for = (int64_t)(t - last_change_time);
                uint64_t period = t - previous_output_time;
                double inverse = period == fraction_step ? inverse_short : inverse_long;
                left = box_average(area_left + held_for * held_left, period, inverse);
                right = box_average(area_right + held_for * held_right, period, inverse);
            }
            last_change_time = t;
        }
        if (kind == stage_kind::general) {
            left = do_filter(state, 0, gain, volume_left, left, clipped);
            right = do_filter(state, 1, gain, volume_right, right, clipped);
        } else if (kind == stage_kind::scale) {
            left = scale_stage(gain, volume_left, left, clipped);
            right = scale_stage(gain, volume_right, right, clipped);
        }
        put_le32(block + block_used * frame_bytes,
                 (uint32_t)(uint16_t)left | (uint32_t)(uint16_t)right << 16);
        block_used++;

        if (++sample_in_second == rate) {
            second++;
            sample_in_second = 0;
            fraction = fraction_remainder = 0;
        } else {
            fraction += fraction_step;
            fraction_remainder += remainder_step;
            if (fraction_remainder >= rate) {
                fraction++;
                fraction_remainder -= rate;
            }
        }
        if (!have_record)
            break;
        previous_output_time = t;
        next_output_time = second * nanoseconds + fraction;
        area_left = area_right = 0;
    }

    write_block(block, block_used, stream);
    finish_output_file(parameters, stream, piece_frames + block_used);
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
