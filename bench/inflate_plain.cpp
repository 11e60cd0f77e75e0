// The baseline of the frame stream benchmark: a plain zlib inflate of a
// file of zlib streams to standard output, with 1 MiB buffers, zlib's own
// check value and nothing else. inflate_plain <file>
#include <cstdio>
#include <zlib.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <file>\n", argv[0]);
        return 1;
    }
    std::FILE *in = std::fopen(argv[1], "rb");
    if (!in) {
        std::fprintf(stderr, "inflate_plain: can't open %s\n", argv[1]);
        return 1;
    }
    static unsigned char inbuf[1 << 20], outbuf[1 << 20];
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return 1;
    int r = Z_OK;
    unsigned long long total = 0;
    for (;;) {
        if (z.avail_in == 0) {
            z.next_in = inbuf;
            z.avail_in = (uInt)std::fread(inbuf, 1, sizeof inbuf, in);
            if (z.avail_in == 0)
                break;
        }
        z.next_out = outbuf;
        z.avail_out = sizeof outbuf;
        r = inflate(&z, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) {
            std::fprintf(stderr, "inflate_plain: %s\n", z.msg ? z.msg : "(null)");
            return 1;
        }
        size_t n = sizeof outbuf - z.avail_out;
        total += n;
        if (std::fwrite(outbuf, 1, n, stdout) != n)
            return 1;
        if (r == Z_STREAM_END)
            inflateReset(&z);  // the next zlib stream of the file, if any
    }
    inflateEnd(&z);
    std::fprintf(stderr, "inflate_plain: %llu bytes\n", total);
    return 0;
}
