// pixvert: a frame stream to raw RGBx frames at a constant frame gap.
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "common/command_line.h"
#include "common/interrupt.h"
#include "common/same_file.h"
#include "framestream/frame_input_bytes.h"
#include "common/report.h"
#include "frametools/framelist.h"
#include "frametools/pixvert_clock.h"
#include "frametools/pixvert_dump.h"
#include "common/number.h"
#include "common/pipe_buffer.h"
#include "common/standard_output.h"
#include "frametools/framegap.h"

static const char help[] = "usage: %s <in> <out> <algo> <width> <height> <framegap> [<frames>]\n"
                           "Read stream from <in> and dump the raw RGBx output to <out>. The\n"
                           "dumped frames are scaled to be <width>x<height> and frame is read\n"
                           "every <framegap> ns. If <frames> is given, it lists frames to\n"
                           "include, in form '1,6,62-122,244-'. If not specified, default is\n"
                           "'1-' (dump every frame). Frame numbers are 1-based.\n"
                           "<algo> gives the algorithm used. Following are supported:\n"
                           "average: Weighted average of covering pixels\n"
                           "lanczos1: Lanczos with alpha = 1\n"
                           "lanczos2: Lanczos with alpha = 2\n"
                           "lanczos3: Lanczos with alpha = 3\n"
                           "lanczos4: Lanczos with alpha = 4\n"
                           "lanczos5: Lanczos with alpha = 5\n";

static uint32_t algorithm_number(const char *name)
{
    static const char *const names[] = {"average",  "lanczos1", "lanczos2",
                                        "lanczos3", "lanczos4", "lanczos5"};
    for (uint32_t i = 0; i < 6; i++)
        if (strcasecmp(name, names[i]) == 0)
            return i;
    report_fatal("Error: Unknown resize algorithm '%s'\n", name);
}

// An interrupted run ends with its files in step: every frame written is
// in the output and has its progress line, then the signal ends the process.
static void stop_if_interrupted(dump_target &target)
{
    if (!interrupt_pending())
        return;
    std::fflush(target.progress);
    std::fclose(target.output);
    interrupt_die();
}

// The next frame of the stream; one already at the output size comes as
// the bytes to write (see dump_frame).
static frame *read_frame(frame_input_stream *in, frame_error *error, const dump_target &target)
{
    return fis_next_frame_bytes(in, error, target.W, target.H);
}

// The next frame, or null at the stream's clean end; ends the process on
// any other failure.
static frame *read_frame_or_end(frame_input_stream *in, frame_error *error,
                                const dump_target &target)
{
    frame *f = read_frame(in, error, target);
    if (!f && error->code != FRAME_END)
        report_fatal("%s", error->message);
    return f;
}

// Where the output begins. A frame that no destination frame shows cannot
// change the output, so it is read and let go before the output is opened:
// the first frame shown, the one whose checks may refuse it, is then known
// while every file is still as it was.
struct output_start {
    frame *first = nullptr;    // the first frame shown; null: none is
    frame *next = nullptr;     // the frame read after it; null: the end
    uint64_t blank_until = 0;  // the clock passes the instants before it with no frame held
    bool blanks = false;       // whether blank frames are written before the first shown
};

// `ahead` is a copy of the run's clock, which stays where it was.
static output_start find_output_start(frame_input_stream *in, frame_error *error,
                                      const dump_target &target, output_clock ahead)
{
    output_start start;
    frame *f = read_frame_or_end(in, error, target);
    while (f) {
        frame *next = read_frame_or_end(in, error, target);
        clock_pass(ahead, f->timeseq, [&] { start.blanks = true; });
        if (f->timeseq > start.blank_until)
            start.blank_until = f->timeseq;
        bool shown = false;
        if (next)
            clock_pass(ahead, next->timeseq, [&] { shown = true; });
        else
            shown = clock_selects_last(ahead);
        if (shown) {
            start.first = f;
            start.next = next;
            return start;
        }
        frame_release(f);
        f = next;
        if (interrupt_pending())
            interrupt_die();
    }
    return start;
}

int main(int argc, char **argv)
{
    interrupt_watch();
    answer_standard_option(argc, argv, "pixvert", help);
    if (argc != 7 && argc != 8) {
        report_argument_count(argc, "6 or 7");
        std::fprintf(stderr, help, argv[0]);
        return 1;
    }
    // The frames or the progress lines go to standard output, which must
    // not be the stream.
    refuse_unusable_standard_output();
    refuse_standard_output_onto_input(argv[1]);
    const char *in_name = argv[1], *out_name = argv[2];
    // "-" as the input: standard input. "-" as the output: the frames go to
    // standard output, the progress lines to standard error.
    const bool from_standard_input = std::strcmp(in_name, "-") == 0;
    const bool to_standard_output = std::strcmp(out_name, "-") == 0;
    frame_error error;
    frame_input_stream *in =
        from_standard_input ? fis_open_fd(STDIN_FILENO, &error) : fis_open(in_name, &error);
    if (!in)
        report_fatal("%s", error.message);
    if (!to_standard_output &&
        (from_standard_input ? is_same_file(out_name, stdin) : is_same_file(out_name, in_name)))
        report_fatal("Error: Output '%s' is the input file.\n", out_name);
    if (!to_standard_output && is_same_stream(out_name, STDOUT_FILENO))
        report_fatal("Error: Output '%s' is standard output, where the progress lines go.\n",
                     out_name);
    dump_target target;
    target.W = read_number(argv[4], "width", '\0');
    target.H = read_number(argv[5], "height", '\0');
    output_clock clock;
    clock.gap = read_framegap(argv[6]);
    target.algorithm = algorithm_number(argv[3]);
    framelist_range *list = argc == 8 ? parse_framelist(argv[7]) : nullptr;
    clock.cursor = argc == 8 ? list : default_framelist();

    // The output is created, or emptied, only once the arguments hold and
    // the first frame it shows (or the stream's end) is known and has
    // passed every check it could fail later: a run that fails before that
    // leaves every file as it was.
    const output_start start = find_output_start(in, &error, target, clock);
    if (start.first || start.blanks)
        dump_prepare(target, start.first, start.blanks);
    if (to_standard_output) {
        target.output = stdout;
        target.progress = stderr;
    } else {
        target.output = std::fopen(out_name, "wb");
        if (!target.output)
            report_fatal("Can't open %s\n", out_name);
    }
    // Into a pipe, the frames flow while the reader at its other end works.
    widen_pipe(fileno(target.output));

    // The instants before the first frame shown are blank, or not selected.
    clock_pass(clock, start.blank_until, [&] {
        dump_frame(target, nullptr);
        stop_if_interrupted(target);
    });
    // The held frame and the one just read: never more than two.
    frame *held = start.first;
    for (frame *next = start.next; next; next = read_frame(in, &error, target)) {
        clock_pass(clock, next->timeseq, [&] {
            dump_frame(target, held);
            stop_if_interrupted(target);
        });
        if (held)
            frame_release(held);
        held = next;
        stop_if_interrupted(target);
    }
    if (error.code != FRAME_END)
        report_fatal("%s", error.message);
    if (held) {
        if (clock_selects_last(clock))
            dump_frame(target, held);
        frame_release(held);
    }
    fis_close(in);
    if (std::fclose(target.output) != 0)
        report_fatal("Can't close output file!\n");
    std::fflush(target.progress);
    check_progress(target);
    dump_target_release(target);
    framelist_free(list);
    // A signal at the very end: the files are complete, the signal still ends the run.
    if (interrupt_pending())
        interrupt_die();
    return 0;
}
