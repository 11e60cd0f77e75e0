// pixvert: a frame stream to raw RGBx frames at a constant frame gap.
#include <cstdio>
#include <strings.h>

#include "common/same_file.h"
#include "framestream/frame_input_stream.h"
#include "common/report.h"
#include "frametools/framelist.h"
#include "frametools/pixvert_clock.h"
#include "frametools/pixvert_dump.h"
#include "common/number.h"

static const char help[] =
    "usage: %s <in> <out> <algo> <width> <height> <framegap> [<frames>]\n"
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

int main(int argc, char **argv)
{
    if (argc != 7 && argc != 8) {
        std::fprintf(stderr, help, argv[0]);
        return 1;
    }
    frame_input_stream *in = fis_open(argv[1]);
    if (is_same_file(argv[2], argv[1]))
        report_fatal("Error: Output '%s' is the input file.\n", argv[2]);
    dump_target target;
    target.output = std::fopen(argv[2], "wb");
    if (!target.output)
        report_fatal("Can't open %s\n", argv[2]);
    target.W = read_number(argv[4], "width", '\0');
    target.H = read_number(argv[5], "height", '\0');
    output_clock clock;
    clock.gap = read_number(argv[6], "framegap", '\0');
    target.algorithm = algorithm_number(argv[3]);
    framelist_range *list = argc == 8 ? parse_framelist(argv[7]) : nullptr;
    clock.cursor = argc == 8 ? list : default_framelist();

    // The held frame and the one just read: never more than two.
    frame *held = nullptr;
    while (frame *next = fis_next_frame(in)) {
        clock_pass(clock, next->timeseq, [&] { dump_frame(target, held); });
        if (held)
            frame_release(held);
        held = next;
    }
    if (held) {
        if (clock_selects_last(clock))
            dump_frame(target, held);
        frame_release(held);
    }
    fis_close(in);
    if (std::fclose(target.output) != 0)
        report_fatal("Can't close output file!\n");
    dump_target_release(target);
    framelist_free(list);
    return 0;
}
