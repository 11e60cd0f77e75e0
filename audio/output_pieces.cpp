/*
 * Opens the numbered pieces of an output and closes each one with a header that fits its frames.
 * open_next builds the name, makes sure it is not the input and attaches a large buffer;
 * finish_output_file later goes back to the start of a WAV piece and writes the header again with
 * the final sizes. The header keeps its 44 bytes both times, so the rewrite leaves the frames
 * behind it untouched.
 */
#include "audio/output_pieces.h"

#include "common/report.h"
#include "audio/little_endian.h"
#include "common/same_file.h"

#include "common/interrupt.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool is_standard_output(const char *name)
{
    return std::strcmp(name, "-") == 0;
}

bool piece_name(char (&buffer)[piece_name_size], const char *name, uint64_t n)
{
    int length = n == 0 ? snprintf(buffer, sizeof buffer, "%s", name)
                        : snprintf(buffer, sizeof buffer, "%s.%llu", name, (unsigned long long)n);
    // snprintf returns the length it needed, so a cut-off name shows as 8192 or more. "out.wav"
    // with n = 2 becomes "out.wav.2".
    return length >= 0 && (size_t)length < sizeof buffer;
}

// "-": the one piece is standard output.
static FILE *open_standard_output(const output_target *target, uint64_t counter)
{
    if (counter != 0)
        report_fatal("Error: Output to standard output can't be split.\n");
    if (is_same_file(STDOUT_FILENO, target->input))
        report_fatal("Error: Output '-' is the input file.\n");
    return stdout;
}

FILE *open_next(void *context)
{
    static uint64_t counter = 0;
    const output_target *target = (const output_target *)context;
    if (is_standard_output(target->name)) {
        // Passes the count before the increment: 0 for the first call, and a second call is
        // refused.
        FILE *stream = open_standard_output(target, counter++);
        // Static because setvbuf keeps using the array after this function returns.
        static char buffer[stream_buffer_size];
        setvbuf(stream, buffer, _IOFBF, sizeof buffer);
        return stream;
    }
    char name[piece_name_size];
    if (!piece_name(name, target->name, counter))
        report_fatal("Error: Output file name too long.\n");
    counter++;
    // Opening for writing truncates: look before that.
    if (is_same_file(name, target->input))
        report_fatal("Error: Output '%s' is the input file.\n", name);
    FILE *stream = fopen(name, "wb");
    if (!stream)
        report_fatal("Error: Can't open output '%s'.\n", name);
    static char buffer[stream_buffer_size];
    setvbuf(stream, buffer, _IOFBF, sizeof buffer);
    return stream;
}

void fill_wav_header(unsigned char (&header)[44], uint32_t rate, uint64_t frames)
{
    uint32_t riff_size = 0xFFFFFFFF, data_size = 0xFFFFFFFF;
    if (frames != unknown_frames) {
        // The first test keeps 4 * frames from overflowing in the second, which admits up to
        // 536870902 frames, the value of wav_max_frames.
        if (frames >= (1ULL << 30) || 36 + 4 * frames > 2147483647)
            report_fatal("Error: Too many samples for wav file.\n");
        data_size = (uint32_t)(4 * frames);
        // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, so 1000 frames give 4000
        // and 4036.
        riff_size = 36 + data_size;
    }
    memcpy(header, "RIFF", 4);
    put_le32(header + 4, riff_size);
    memcpy(header + 8, "WAVEfmt ", 8);
    // These fields describe 16-bit stereo PCM. The 4 bytes per frame recur in the byte rate, the
    // block size and data_size, and must change together.
    put_le32(header + 16, 16);
    put_le16(header + 20, 1);
    put_le16(header + 22, 2);
    put_le32(header + 24, rate);
    put_le32(header + 28, rate * 4);
    put_le16(header + 32, 4);
    put_le16(header + 34, 16);
    memcpy(header + 36, "data", 4);
    put_le32(header + 40, data_size);
}

void write_wav_header(const converter_parameters *parameters, FILE *stream, uint64_t frames)
{
    unsigned char header[44];
    fill_wav_header(header, parameters->output_rate, frames);
    if (fwrite(header, 1, sizeof header, stream) != sizeof header)
        report_fatal("Error: Can't write wave header.\n");
}

// An output open for appending (a standard output redirected with >>)
// seeks, but writes only at its end: a header written after the seek would
// land behind the frames. It is treated as one that cannot seek.
static bool appends(FILE *stream)
{
    int flags = fcntl(fileno(stream), F_GETFL);
    // A failed fcntl returns -1, which has the O_APPEND bit set, hence the sign test first.
    return flags >= 0 && (flags & O_APPEND) != 0;
}

void finish_output_file(const converter_parameters *parameters, FILE *stream, uint64_t frames)
{
    if (parameters->output_format == output_wav) {
        // Frames still buffered must reach the file before the seek; a seek
        // that fails on them would otherwise lose them without a word.
        if (fflush(stream) != 0)
            report_fatal("Error: Can't write to output file.\n");
        // A pipe cannot seek either: the header stays as first written, and the piece still counts
        // as finished.
        if (appends(stream) || fseek(stream, 0, SEEK_SET) != 0)
            fprintf(stderr, "Warning: Can't seek output to fix wave header.");
        else
            write_wav_header(parameters, stream, frames);
    }
    // Closing writes out what is still buffered, so a full disk may show only here.
    if (fclose(stream) != 0)
        report_fatal("Error: Can't close output file.");
}

void finish_if_interrupted(const converter_parameters *parameters, FILE *stream, uint64_t frames)
{
    if (!interrupt_pending())
        return;
    // Comes first because death by a signal does not flush stream buffers.
    finish_output_file(parameters, stream, frames);
    interrupt_die();
}
