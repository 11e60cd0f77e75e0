#include "audio/audioconvert.h"

#include "audio/die.h"
#include "audio/fm_input.h"
#include "audio/input_buffer.h"
#include "audio/little_endian.h"
#include "audio/output_pieces.h"
#include "audio/sample_stage.h"
#include "common/bigendian.h"

#include <cstdlib>
#include <vector>

namespace {

enum : uint32_t { advance_marker = 0xFFFFFFFF };
enum : uint64_t { advance_bytes = 4, event_bytes = 8 };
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
// zero. The quotient lies in the 16-bit range and the divisor is at most
// 10^9, so a non-integral quotient is at least 10^-9 away from the next
// integer while the double quotient is within 2^-38 of the true one:
// truncating the double quotient gives the exact integer quotient.
inline int16_t box_average(int64_t area, uint64_t duration)
{
    return (int16_t)(int64_t)((double)area / (double)duration);
}

}  // namespace

void audioconvert(converter_parameters *parameters, const filter *f)
{
    filter_storage storage;
    filter_state state = make_filter_state(f, storage);
    uint64_t clipped = 0;
    const double gain = parameters->gain;
    const bool fm = parameters->input_format == input_fm;
    const uint32_t rate = parameters->output_rate;
    const uint64_t split = parameters->output_split;
    FILE *input = parameters->input_file;

    FILE *stream = open_piece(parameters);
    if (fm)
        fm_input_setup(rate);

    uint64_t input_time = 0, next_output_time = 0, previous_output_time = 0;
    uint64_t last_change_time = 0, second = 0;
    uint32_t sample_in_second = 0;
    // The fraction of the second kept as quotient and remainder of
    // sample_in_second * 10^9 / rate, so that the clock needs no division.
    uint64_t fraction = 0, fraction_remainder = 0;
    const uint64_t fraction_step = nanoseconds / rate, remainder_step = nanoseconds % rate;
    int16_t held_left = -32768, held_right = -32768;
    int64_t area_left = 0, area_right = 0;
    float volume_left = 1.0f, volume_right = 1.0f;
    uint64_t piece_frames = 0;

    input_buffer in;
    unsigned char block[block_frames * frame_bytes];
    size_t block_used = 0;

    for (;;) {
        if (!in.at_end && in.held() <= input_refill_level)
            refill(in, input);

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

        bool have_record = !in.at_end || in.held() >= event_bytes;
        uint32_t delta = have_record ? be32(in.next()) : 0;
        uint64_t record_time = input_time + delta;

        if (have_record && next_output_time >= record_time) {
            // Take the record.
            if (delta == advance_marker) {
                in.consume(advance_bytes);
            } else {
                if (!fm) {
                    int64_t held_for = (int64_t)(record_time - last_change_time);
                    area_left += held_for * held_left;
                    area_right += held_for * held_right;
                    last_change_time = record_time;
                }
                held_left = (int16_t)be16(in.next() + 4);
                held_right = (int16_t)be16(in.next() + 6);
                in.consume(event_bytes);
                if (fm)
                    fm_input_event((uint16_t)held_left, (uint16_t)held_right, volume_left,
                                   volume_right);
            }
            input_time = record_time;
            continue;
        }

        // Produce the frame at next_output_time.
        const uint64_t t = next_output_time;
        int16_t left = 0, right = 0;
        if (fm) {
            fm_input_frame(left, right);
        } else {
            if (t > previous_output_time) {
                int64_t held_for = (int64_t)(t - last_change_time);
                uint64_t period = t - previous_output_time;
                left = box_average(area_left + held_for * held_left, period);
                right = box_average(area_right + held_for * held_right, period);
            }
            last_change_time = t;
        }
        left = do_filter(state, 0, gain, volume_left, left, clipped);
        right = do_filter(state, 1, gain, volume_right, right, clipped);
        unsigned char *frame = block + block_used * frame_bytes;
        put_le16(frame, (uint16_t)left);
        put_le16(frame + 2, (uint16_t)right);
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
