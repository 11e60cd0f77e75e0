// reelscan: one line per frame of a frame stream: number, size, time stamp.
#include "common/command_line.h"
#include "common/interrupt.h"
#include "framestream/frame_input_stream.h"
#include "common/report.h"
#include "common/standard_output.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

static const char usage_text[] =
    "usage: %s <filename>\n"
    "Dump header information about each frame in stream read from <filename>.\n";

int main(int argc, char **argv)
{
    interrupt_watch();
    const char *program = argc > 0 && argv[0] ? argv[0] : "(null)";
    answer_standard_option(argc, argv, "reelscan", usage_text);
    if (argc < 2) {
        std::fprintf(stderr, usage_text, program);
        return 1;
    }
    // The listing goes to standard output, which must not be the stream.
    refuse_unusable_standard_output();
    refuse_standard_output_onto_input(argv[1]);
    frame_error error;
    // "-": the stream comes from standard input.
    frame_input_stream *stream = std::strcmp(argv[1], "-") == 0 ? fis_open_fd(STDIN_FILENO, &error)
                                                                : fis_open(argv[1], &error);
    if (!stream)
        report_fatal("%s", error.message);
    // 64 bits: a stream may hold more frames than a 32-bit count.
    long long number = 1;
    // Only the headers are wanted: the pixels are decompressed and dropped.
    while (frame *f = fis_next_header(stream, &error)) {
        std::printf("Frame #%lli: %u*%u, timeseq = %llu.\n", number, (unsigned)f->width,
                    (unsigned)f->height, (unsigned long long)f->timeseq);
        number++;
        frame_release(f);
        // Interrupted: the lines of the frames listed so far get out.
        if (interrupt_pending()) {
            std::fflush(stdout);
            interrupt_die();
        }
    }
    if (error.code != FRAME_END)
        report_fatal("%s", error.message);
    fis_close(stream);
    // The listing is the result: one that did not all get out (a full
    // disk) must not end as a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        report_fatal("Can't write listing to standard output!\n");
    return 0;
}
