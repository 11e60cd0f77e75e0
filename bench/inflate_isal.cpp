// The fast decoder beside the baseline of the frame stream benchmark: ISA-L's
// streaming inflate of a file of zlib streams to standard output, 1 MiB
// buffers, with ISA-L checking each stream's header and Adler-32 itself.
// inflate_isal <file>
#include <cstdio>
#include <cstring>
#include <isa-l/igzip_lib.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <file>\n", argv[0]);
        return 1;
    }
    std::FILE *in = std::fopen(argv[1], "rb");
    if (!in) {
        std::fprintf(stderr, "inflate_isal: can't open %s\n", argv[1]);
        return 1;
    }
    static unsigned char inbuf[1 << 20], outbuf[1 << 20];
    static inflate_state state;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_ZLIB;
    unsigned long long total = 0;
    bool input_ended = false;
    for (;;) {
        if (state.avail_in == 0 && !input_ended) {
            state.next_in = inbuf;
            state.avail_in = (uint32_t)std::fread(inbuf, 1, sizeof inbuf, in);
            input_ended = state.avail_in < sizeof inbuf;
        }
        state.next_out = outbuf;
        state.avail_out = sizeof outbuf;
        int r = isal_inflate(&state);
        if (r != ISAL_DECOMP_OK) {
            std::fprintf(stderr, "inflate_isal: error %d\n", r);
            return 1;
        }
        size_t n = sizeof outbuf - state.avail_out;
        total += n;
        if (std::fwrite(outbuf, 1, n, stdout) != n)
            return 1;
        if (state.block_state == ISAL_BLOCK_FINISH) {
            // The next zlib stream of the file, if any, on what is left.
            uint8_t *next = state.next_in;
            uint32_t left = state.avail_in;
            if (left == 0 && input_ended)
                break;
            isal_inflate_reset(&state);
            state.crc_flag = ISAL_ZLIB;
            state.next_in = next;
            state.avail_in = left;
        } else if (n == 0 && state.avail_in == 0 && input_ended) {
            std::fprintf(stderr, "inflate_isal: the file ends inside a stream\n");
            return 1;
        }
    }
    std::fprintf(stderr, "inflate_isal: %llu bytes\n", total);
    return 0;
}
