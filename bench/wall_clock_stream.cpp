// The stream of a frame stamped like a wall clock, 1.735 x 10^18 ns: about
// 404 million advance records in front of one 64 x 48 frame.
//   wall_clock_stream <out> writer   writes it with fos_save_frame
//   wall_clock_stream <out> zlib     compresses the same frame data with a
//                                    plain deflate at level 9 fed 1 MiB at
//                                    a time (the baseline)
#include "framestream/frame_output_stream.h"

#include <cstdio>
#include <cstring>
#include <vector>
#include <zlib.h>

static const uint64_t stamp = 1735000000000000000ull;
static const uint32_t width = 64, height = 48;

static int with_writer(const char *path)
{
    frame_error error;
    frame_output_stream *s = fos_open(path, &error);
    frame *f = s ? frame_create(width, height, &error) : nullptr;
    if (!f) {
        std::fputs(error.message, stderr);
        return 1;
    }
    f->timeseq = stamp;
    for (uint32_t i = 0; i < width * height; i++)
        f->pixels()[i] = i * 2654435761u & 0x00FFFFFF;
    if (fos_save_frame(s, f, &error) != FRAME_OK || fos_close(s, &error) != FRAME_OK) {
        std::fputs(error.message, stderr);
        return 1;
    }
    frame_release(f);
    return 0;
}

// Hands `n` bytes to the encoder and writes what comes out.
static bool put(z_stream &z, std::FILE *out, unsigned char *in, size_t n, int flush)
{
    static unsigned char buf[1 << 20];
    z.next_in = in;
    z.avail_in = (uInt)n;
    do {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        if (deflate(&z, flush) == Z_STREAM_ERROR)
            return false;
        size_t got = sizeof buf - z.avail_out;
        if (std::fwrite(buf, 1, got, out) != got)
            return false;
    } while (z.avail_out == 0 || z.avail_in > 0);
    return true;
}

static int with_zlib(const char *path)
{
    std::FILE *out = std::fopen(path, "wb");
    z_stream z{};
    if (!out || deflateInit(&z, 9) != Z_OK)
        return 1;
    std::vector<unsigned char> run(1 << 20, 0xFF);
    uint64_t records = stamp / 0xFFFFFFFFu, delta = stamp % 0xFFFFFFFFu;
    for (uint64_t left = 4 * records; left > 0;) {
        size_t n = left < run.size() ? (size_t)left : run.size();
        if (!put(z, out, run.data(), n, Z_NO_FLUSH))
            return 1;
        left -= n;
    }
    std::vector<unsigned char> rec(8 + 4 * width * height);
    for (int k = 0; k < 4; k++)
        rec[k] = (unsigned char)(delta >> (24 - 8 * k));
    rec[4] = width >> 8, rec[5] = width & 0xFF, rec[6] = height >> 8, rec[7] = height & 0xFF;
    for (uint32_t i = 0; i < width * height; i++) {
        uint32_t p = i * 2654435761u & 0x00FFFFFF;
        rec[8 + 4 * i] = 0, rec[9 + 4 * i] = (unsigned char)(p >> 16);
        rec[10 + 4 * i] = (unsigned char)(p >> 8), rec[11 + 4 * i] = (unsigned char)p;
    }
    if (!put(z, out, rec.data(), rec.size(), Z_FINISH))
        return 1;
    deflateEnd(&z);
    return std::fclose(out) == 0 ? 0 : 1;
}

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[2], "writer") == 0)
        return with_writer(argv[1]);
    if (argc == 3 && std::strcmp(argv[2], "zlib") == 0)
        return with_zlib(argv[1]);
    std::fprintf(stderr, "usage: %s <out> writer|zlib\n", argv[0]);
    return 1;
}
