/* A recorder in miniature: writes a frame stream with the installed frame
 * stream library, the way a program that records a screen would, and
 * reports the library's errors itself.
 *
 *   recorder <out> <width> <height> <frames> <framegap>
 *
 * Frame k (from 0) is a moving colour ramp stamped k * <framegap> ns.
 * Built against an installation with pkg-config:
 *
 *   cc recorder.c $(pkg-config --cflags --libs mediadump-framestream) -o recorder
 *
 * or with CMake through find_package(mediadump): see CMakeLists.txt here. */
#include <mediadump/frame_output_stream.h>

#include <stdio.h>
#include <stdlib.h>

static unsigned long number(const char *text)
{
    char *end;
    unsigned long v = strtoul(text, &end, 10);
    if (*text == '\0' || *end != '\0') {
        fprintf(stderr, "recorder: not a number: '%s'\n", text);
        exit(1);
    }
    return v;
}

int main(int argc, char **argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: %s <out> <width> <height> <frames> <framegap>\n", argv[0]);
        return 1;
    }
    unsigned long width = number(argv[2]), height = number(argv[3]);
    unsigned long frames = number(argv[4]), gap = number(argv[5]);

    frame_error error;
    frame *f = frame_create((uint32_t)width, (uint32_t)height, &error);
    if (!f) {
        fputs(error.message, stderr);
        return 1;
    }
    frame_output_stream *out = fos_open(argv[1], &error);
    if (!out) {
        fputs(error.message, stderr);
        frame_release(f);
        return 1;
    }
    for (unsigned long k = 0; k < frames; k++) {
        uint32_t *p = frame_pixels(f);
        for (unsigned long y = 0; y < height; y++)
            for (unsigned long x = 0; x < width; x++)
                *p++ = (uint32_t)((x + k) & 0xFF) << 16 | (uint32_t)((y + 2 * k) & 0xFF) << 8 |
                       (uint32_t)(k & 0xFF);
        f->timeseq = (uint64_t)k * gap;
        if (fos_save_frame(out, f, &error) != FRAME_OK) {
            fputs(error.message, stderr);
            fos_close(out, NULL);
            frame_release(f);
            return 1;
        }
    }
    frame_release(f);
    /* Only a stream that closes well is a complete file. */
    if (fos_close(out, &error) != FRAME_OK) {
        fputs(error.message, stderr);
        return 1;
    }
    return 0;
}
