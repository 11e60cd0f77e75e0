// Reads every frame of a frame stream through fis_next_frame, pixels
// converted, and drops it. read_frames <file>
#include "framestream/frame_input_stream.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <file>\n", argv[0]);
        return 1;
    }
    frame_error error;
    frame_input_stream *s = fis_open(argv[1], &error);
    if (!s) {
        std::fputs(error.message, stderr);
        return 1;
    }
    unsigned long long frames = 0;
    uint32_t mix = 0;
    while (frame *f = fis_next_frame(s, &error)) {
        // One pixel of each frame goes into the sum, at 640x480 index 153600, the start of row
        // 240. The cast makes the product 64 bits wide.
        mix ^= f->pixels()[(uint64_t)f->width * f->height / 2];
        frames++;
        frame_release(f);
    }
    fis_close(s);
    // The loop stops on null both at the end of the stream and on a failure; only the code tells
    // them apart.
    if (error.code != FRAME_END) {
        std::fputs(error.message, stderr);
        return 1;
    }
    std::fprintf(stderr, "read_frames: %llu frames (%08X)\n", frames, (unsigned)mix);
    return 0;
}
