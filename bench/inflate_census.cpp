// How ISA-L's inflate and zlib's differ on damaged zlib streams: each
// stream damaged one bit at a time over its header region, a middle
// region and its end (the check value), and cut at every offset of those
// regions; both decoders given the whole damaged stream at once, their
// outputs compared byte for byte. For each region and kind of damage it
// counts the cases where both give the same (same verdict, same bytes),
// where both reject but ISA-L hands out more, or less, than zlib, where
// the bytes of their common part differ, and where only one rejects.
//   inflate_census [<frame stream> [<bytes of its frame data>]]
// Streams: small frame data at levels 9, 6, 1 and 0 (stored blocks), and,
// from a frame stream file given, the first bytes of its frame data (1 MiB
// by default) packed again at level 9.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <isa-l/igzip_lib.h>
#include <map>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

struct result {
    bool ok;
    std::string out;
    std::string message;  // zlib's text where it rejects
};

result with_zlib(const std::string &in, size_t room)
{
    std::string out(room, '\0');
    z_stream z{};
    inflateInit(&z);
    z.next_in = (Bytef *)in.data();
    z.avail_in = (uInt)in.size();
    z.next_out = (Bytef *)&out[0];
    z.avail_out = (uInt)room;
    int r = inflate(&z, Z_FINISH);
    out.resize(room - z.avail_out);
    std::string message = r == Z_STREAM_END ? "" : z.msg ? z.msg : "end of input";
    inflateEnd(&z);
    return {r == Z_STREAM_END, out, message};
}

result with_isal(const std::string &in, size_t room)
{
    std::string out(room, '\0');
    static inflate_state st;
    isal_inflate_init(&st);
    st.crc_flag = ISAL_ZLIB;
    st.next_in = (uint8_t *)in.data();
    st.avail_in = (uint32_t)in.size();
    st.next_out = (uint8_t *)&out[0];
    st.avail_out = (uint32_t)room;
    int r = isal_inflate(&st);
    out.resize(room - st.avail_out);
    return {r == ISAL_DECOMP_OK && st.block_state == ISAL_BLOCK_FINISH, out, ""};
}

std::string deflated(const std::string &data, int level)
{
    uLongf n = compressBound((uLong)data.size());
    std::string out(n, '\0');
    compress2((Bytef *)&out[0], &n, (const Bytef *)data.data(), (uLong)data.size(), level);
    out.resize(n);
    return out;
}

struct tally {
    long same = 0, isal_more = 0, isal_less = 0, bytes_differ = 0, only_zlib_rejects = 0,
         only_isal_rejects = 0;
    std::map<std::string, long> more_by_message;  // zlib's text where ISA-L hands out more
    void add(const result &z, const result &i)
    {
        size_t common = z.out.size() < i.out.size() ? z.out.size() : i.out.size();
        if (z.out.compare(0, common, i.out, 0, common) != 0)
            bytes_differ++;
        else if (z.ok != i.ok)
            (z.ok ? only_isal_rejects : only_zlib_rejects)++;
        else if (z.out.size() == i.out.size())
            same++;
        else if (i.out.size() > z.out.size())
            isal_more++, more_by_message[z.message]++;
        else
            isal_less++;
    }
    void print(const char *stream, const char *what) const
    {
        long all =
            same + isal_more + isal_less + bytes_differ + only_zlib_rejects + only_isal_rejects;
        std::printf("census: %-22s %-26s %6ld cases: same %5.1f %%, isal more %5.1f %%, "
                    "isal less %5.1f %%, bytes differ %ld, only zlib rejects %ld, only isal "
                    "rejects %ld\n",
                    stream, what, all, 100.0 * same / all, 100.0 * isal_more / all,
                    100.0 * isal_less / all, bytes_differ, only_zlib_rejects, only_isal_rejects);
        for (const auto &[message, count] : more_by_message)
            std::printf("census:     isal more where zlib says \"%s\": %ld\n", message.c_str(),
                        count);
    }
};

void census(const char *name, const std::string &data, int level)
{
    std::string z = deflated(data, level);
    size_t room = data.size() + 65536;
    size_t n = z.size();
    struct region {
        const char *what;
        size_t from, to;
    } regions[] = {{"header region", 0, n < 300 ? n : 300},
                   {"middle", n / 2 > 150 ? n / 2 - 150 : 0, n / 2 + 150 < n ? n / 2 + 150 : n},
                   {"end and check value", n > 300 ? n - 300 : 0, n}};
    std::printf("census: %s: %zu bytes of data, level %d, %zu bytes of stream\n", name, data.size(),
                level, n);
    for (const region &r : regions) {
        tally flips, cuts;
        for (size_t at = r.from; at < r.to; at++) {
            for (int bit = 0; bit < 8; bit++) {
                std::string d = z;
                d[at] = (char)(d[at] ^ (1 << bit));
                flips.add(with_zlib(d, room), with_isal(d, room));
            }
            std::string c = z.substr(0, at);
            cuts.add(with_zlib(c, room), with_isal(c, room));
        }
        std::string what = std::string(r.what) + ", bit flips";
        flips.print(name, what.c_str());
        what = std::string(r.what) + ", cuts";
        cuts.print(name, what.c_str());
    }
}

std::string be32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// Frames of few colours in blocks, like the tests' streams.
std::string small_frames()
{
    std::string d;
    uint32_t seed = 1;
    for (uint32_t k = 0; k < 3; k++) {
        d += be32(16666667 * k) + be32(40u << 16 | 30);
        for (uint32_t i = 0; i < 40 * 30; i++) {
            seed = seed * 1103515245 + 12345;
            d += be32(i % 7 < 3 ? 0x00102030 : (seed >> 8) & 0x00070707);
        }
    }
    return d;
}

std::string frame_data_of(const char *path, size_t bytes)
{
    std::FILE *f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "inflate_census: can't open %s\n", path);
        std::exit(1);
    }
    std::vector<unsigned char> in(1 << 20);
    std::string out(bytes, '\0');
    z_stream z{};
    inflateInit(&z);
    z.next_out = (Bytef *)&out[0];
    z.avail_out = (uInt)bytes;
    while (z.avail_out > 0) {
        if (z.avail_in == 0) {
            z.avail_in = (uInt)std::fread(in.data(), 1, in.size(), f);
            z.next_in = in.data();
            if (z.avail_in == 0)
                break;
        }
        if (inflate(&z, Z_NO_FLUSH) != Z_OK)
            break;
    }
    out.resize(bytes - z.avail_out);
    inflateEnd(&z);
    std::fclose(f);
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string small = small_frames();
    census("small, level 9", small, 9);
    census("small, level 6", small, 6);
    census("small, level 1", small, 1);
    census("small, stored", small, 0);
    if (argc >= 2) {
        size_t bytes = argc >= 3 ? std::strtoul(argv[2], nullptr, 10) : 1 << 20;
        census(argv[1], frame_data_of(argv[1], bytes), 9);
    }
    return 0;
}
