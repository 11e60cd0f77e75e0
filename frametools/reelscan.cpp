// reelscan: one line per frame of a frame stream: number, size, time stamp.
#include "framestream/frame_input_stream.h"
#include "common/report.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <filename>\n", argc > 0 && argv[0] ? argv[0] : "(null)");
        std::fprintf(stderr, "Dump header information about each frame in stream read from <filename>.\n");
        return 1;
    }
    frame_input_stream *stream = fis_open(argv[1]);
    // 64 bits: a stream may hold more frames than a 32-bit count.
    long long number = 1;
    // Only the headers are wanted: the pixels are decompressed and dropped.
    while (frame *f = fis_next_header(stream)) {
        std::printf("Frame #%lli: %u*%u, timeseq = %llu.\n", number, (unsigned)f->width,
                    (unsigned)f->height, (unsigned long long)f->timeseq);
        number++;
        frame_release(f);
    }
    fis_close(stream);
    // The listing is the result: one that did not all get out (a full
    // disk) must not end as a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        report_fatal("Can't write listing to standard output!\n");
    return 0;
}
