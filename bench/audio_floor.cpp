// The floor of a conversion's time for bench_audio.sh: reads the input in
// 64 KiB blocks and writes as many bytes as the conversion wrote, through
// a stdio stream with a 64 KiB buffer in 64 KiB blocks, and does nothing
// else.
//   audio_floor <input> <output> <bytes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

enum : size_t { block = 1 << 16 };

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s <input> <output> <bytes>\n", argv[0]);
        return 1;
    }
    FILE *in = fopen(argv[1], "rb");
    FILE *out = fopen(argv[2], "wb");
    if (!in || !out) {
        perror(in ? argv[2] : argv[1]);
        return 1;
    }
    static char in_buffer[block], out_buffer[block], data[block];
    setvbuf(in, in_buffer, _IOFBF, block);
    setvbuf(out, out_buffer, _IOFBF, block);
    uint64_t left = strtoull(argv[3], nullptr, 10), sum = 0;
    while (size_t got = fread(data, 1, block, in))
        sum += (unsigned char)data[got - 1];
    memset(data, (int)(sum & 0xFF), sizeof data);
    while (left > 0) {
        size_t n = left < block ? (size_t)left : block;
        if (fwrite(data, 1, n, out) != n) {
            perror(argv[2]);
            return 1;
        }
        left -= n;
    }
    if (fclose(out) != 0 || fclose(in) != 0) {
        perror(argv[2]);
        return 1;
    }
    return 0;
}
