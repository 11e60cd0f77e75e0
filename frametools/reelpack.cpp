// reelpack: raw RGBx frames (red, green, blue, 0; row by row) into a frame
// stream, frame k stamped k * framegap ns.
#include "common/command_line.h"
#include "common/interrupt.h"
#include "common/same_file.h"
#include "framestream/frame_output_stream.h"
#include "common/report.h"
#include "common/number.h"
#include "common/standard_output.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

static const uint32_t max_side = 65535;  // 16 bits in a frame record

static uint32_t read_side(const char *text, const char *what)
{
    uint32_t v = read_number(text, what, '\0');
    if (v > max_side)
        report_fatal("Invalid %s: '%s'\n", what, text);
    return v;
}

// Bytes r g b x, read into the pixel words in place, become 0x00RRGGBB.
static void rgbx_to_pixels(uint32_t *p, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        uint32_t v = p[i];
        if constexpr (std::endian::native == std::endian::little)
            p[i] = ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
        else
            p[i] = v >> 8;
    }
}

static const char usage_text[] =
    "usage: %s <in> <out> <width> <height> <framegap>\n"
    "Pack raw RGBx frames of <width>*<height> pixels read from <in> into a "
    "frame stream written to <out>, frame k (from 0) at timeseq k*<framegap>.\n";

// A failure of the frame stream writer. Where the output file could not be
// opened, written or closed, the message names the file and the system's
// reason, the same for the same fault wherever it shows (a full disk at a
// write or only at the close); the writer's own message otherwise.
[[noreturn]] static void output_failed(const frame_error &error, int reason, const char *doing,
                                       const char *out_name)
{
    if (error.code == FRAME_ERRNO)
        report_fatal("Error: Can't %s output '%s': %s.\n", doing, out_name, std::strerror(reason));
    report_fatal("%s", error.message);
}

// Finishes the stream: the frames saved so far read back.
static void close_output(frame_output_stream *out, const char *out_name)
{
    frame_error error;
    if (fos_close(out, &error) != FRAME_OK)
        output_failed(error, errno, "write", out_name);
}

// Reads the next frame's bytes: the whole frame, or 0 at the end of the input.
static size_t read_frame(frame *f, size_t frame_bytes, std::FILE *in, const char *in_name)
{
    size_t got = std::fread(f->pixels(), 1, frame_bytes, in);
    if (std::ferror(in))
        report_fatal("Error: Can't read input '%s'.\n", in_name);
    if (got != 0 && got < frame_bytes)
        report_fatal("Error: Input '%s' ends with a partial frame (%zu of %zu bytes).\n", in_name,
                     got, frame_bytes);
    return got;
}

int main(int argc, char **argv)
{
    interrupt_watch();
    const char *program = argc > 0 && argv[0] ? argv[0] : "(null)";
    answer_standard_option(argc, argv, "reelpack", usage_text);
    if (argc != 6) {
        report_argument_count(argc, "5");
        std::fprintf(stderr, usage_text, program);
        return 1;
    }
    // "-" as the input: standard input; as the output: standard output.
    const char *in_name = argv[1], *out_name = argv[2];
    const bool from_standard_input = std::strcmp(in_name, "-") == 0;
    const bool to_standard_output = std::strcmp(out_name, "-") == 0;
    if (to_standard_output)
        refuse_unusable_standard_output();
    uint32_t width = read_side(argv[3], "width");
    uint32_t height = read_side(argv[4], "height");
    uint64_t gap = read_number(argv[5], "framegap", '\0');

    std::FILE *in = from_standard_input ? stdin : std::fopen(in_name, "rb");
    if (!in)
        report_fatal("Can't open %s\n", in_name);
    if (to_standard_output ? is_same_file(STDOUT_FILENO, in) : is_same_file(out_name, in))
        report_fatal("Error: Output '%s' is the input file.\n", out_name);

    const size_t pixels = (size_t)width * height, frame_bytes = 4 * pixels;
    // A file's size tells at once whether it holds whole frames; a pipe
    // shows it at its end.
    // (Standard input may be a file read from where it stands.)
    struct stat status;
    off_t start = lseek(fileno(in), 0, SEEK_CUR);
    if (fstat(fileno(in), &status) == 0 && S_ISREG(status.st_mode) && start >= 0 &&
        start <= status.st_size && (uint64_t)(status.st_size - start) % frame_bytes != 0)
        report_fatal("Error: Input '%s' ends with a partial frame (%zu of %zu bytes).\n", in_name,
                     (size_t)((uint64_t)(status.st_size - start) % frame_bytes), frame_bytes);

    // The output is created, or truncated, only once the arguments hold and
    // the first frame (or the clean end) of the input has been read.
    frame_error error;
    frame *f = frame_create(width, height, &error);
    if (!f)
        report_fatal("%s", error.message);
    size_t got = read_frame(f, frame_bytes, in, in_name);
    frame_output_stream *out =
        to_standard_output ? fos_open_fd(STDOUT_FILENO, &error) : fos_open(out_name, &error);
    if (!out)
        output_failed(error, errno, "open", out_name);

    for (uint64_t k = 0; got != 0; k++) {
        rgbx_to_pixels(f->pixels(), pixels);
        // A product past 64 bits would wrap; the writer then refuses the
        // time stamp as going backwards.
        f->timeseq = k * gap;
        if (fos_save_frame(out, f, &error) != FRAME_OK)
            output_failed(error, errno, "write", out_name);
        // Interrupted: the stream is finished, so the frames packed so far
        // read back, and the signal ends the process.
        if (interrupt_pending()) {
            close_output(out, out_name);
            interrupt_die();
        }
        got = read_frame(f, frame_bytes, in, in_name);
    }
    frame_release(f);
    if (!from_standard_input)
        std::fclose(in);
    close_output(out, out_name);
    if (interrupt_pending())
        interrupt_die();
    return 0;
}
