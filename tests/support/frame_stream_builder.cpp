/*
 * Builds compressed frame streams for tests, and damages or takes apart the finished bytes. The
 * builder gathers uncompressed records in data along with a running time, cut offsets and pads.
 * Nothing is compressed until file() or file_ending_with(), which turn the stretches between cuts
 * into separate zlib streams laid end to end. A second writer sets deflate blocks bit by bit, for
 * block shapes chosen by the caller, and keeps the plain bytes alongside for the check value. The
 * remaining functions inflate a file, find where its blocks begin, or return an altered copy.
 */
#include "tests/support/frame_stream_builder.h"

#include <algorithm>
#include <stdexcept>
#include <zlib.h>

// The same seed gives the same pixels, so a test can rebuild what it expects. With dirty_top the
// unused top byte is random too; otherwise it is 0.
std::vector<uint32_t> random_pixels(uint32_t width, uint32_t height, uint32_t seed, bool dirty_top)
{
    std::vector<uint32_t> px((size_t)width * height);
    // A xorshift state of 0 would stay 0 for good; adding 12345 keeps seed 0 away from it.
    uint32_t x = seed * 2654435761u + 12345;
    for (uint32_t &p : px) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p = dirty_top ? x : (x & 0x00FFFFFF);
    }
    return px;
}

test_frame random_frame(uint64_t timeseq, uint32_t width, uint32_t height, uint32_t seed)
{
    return test_frame{timeseq, width, height, random_pixels(width, height, seed)};
}

// Makes pictures between flat and random: patches of one colour with noise in the low noise_bits
// of each colour byte. Like random_pixels, the result depends on the arguments alone.
std::vector<uint32_t> noisy_pixels(uint32_t width, uint32_t height, uint32_t seed,
                                   unsigned noise_bits)
{
    // Repeats the mask in all three colour bytes: 2 noise bits give 3 * 0x010101 = 0x030303. Up to
    // 8 bits the bytes do not run into each other.
    const uint32_t noise = ((1u << noise_bits) - 1) * 0x010101u;
    std::vector<uint32_t> px((size_t)width * height);
    uint32_t x = seed * 2654435761u + 12345;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (uint32_t row = 0; row < height; row++) {
        // The patch edges move one pixel left every three rows. With seed 1 the first patch of row
        // 0 is 15 pixels wide, as column 15 already gives (15 + 1) / 16 = 1.
        uint32_t shift = row / 3 + seed;  // the patches drift sideways
        for (uint32_t col = 0; col < width; col++) {
            // A flat patch of 16 x 8 pixels, its colour from its place.
            uint32_t patch = ((col + shift) / 16) * 40503u + (row / 8) * 2654435761u + seed;
            // Shifts bind tighter than ^ and &, so the mixed product is shifted before it is
            // masked. Clearing the noise bits here lets the OR below set them purely from the
            // random number.
            uint32_t colour = (patch ^ patch >> 15) * 2246822519u >> 8 & 0x00FFFFFF & ~noise;
            // Drawn for quiet pixels too, so a pixel's random number depends only on its position.
            // The choice uses bits 30 and 31, which the noise mask never touches.
            uint32_t r = next();
            if (r >> 30 != 0)  // three pixels in four noisy in the low bits
                colour |= r & noise;
            px[(size_t)row * width + col] = colour;
        }
    }
    return px;
}

test_frame noisy_frame(uint64_t timeseq, uint32_t width, uint32_t height, uint32_t seed)
{
    return test_frame{timeseq, width, height, noisy_pixels(width, height, seed)};
}

// Most significant byte first, the order of the fields in a frame record and of zlib's closing
// Adler-32.
std::string be32_bytes(uint32_t v)
{
    std::string s(4, '\0');
    s[0] = (char)(v >> 24);
    s[1] = (char)(v >> 16);
    s[2] = (char)(v >> 8);
    s[3] = (char)v;
    return s;
}

static std::string be16_bytes(uint16_t v)
{
    return std::string{(char)(v >> 8), (char)v};
}

// The pixel count is not compared with width * height, so a header can announce more pixels than
// follow, as a truncated file does.
frame_stream_builder &frame_stream_builder::record(uint32_t delta, uint16_t width, uint16_t height,
                                                   const std::vector<uint32_t> &pixels)
{
    data += be32_bytes(delta) + be16_bytes(width) + be16_bytes(height);
    for (uint32_t p : pixels)
        data += be32_bytes(p);
    // FF FF FF FF is the mark advance() writes, so a record with this delta leaves time_base
    // alone.
    if (delta != 0xFFFFFFFFu)
        time_base += delta;
    return *this;
}

// Takes an absolute time and works out the delta from time_base; an equal time is allowed and
// gives delta 0. Width and height are cut to 16 bits.
frame_stream_builder &frame_stream_builder::frame(uint64_t timeseq, uint32_t width, uint32_t height,
                                                  const std::vector<uint32_t> &pixels)
{
    if (timeseq < time_base)
        throw std::logic_error("frame_stream_builder: time stamps must not decrease");
    // The test is >= because a delta of 0xFFFFFFFF itself would read as an advance mark. A gap of
    // exactly that size becomes one advance and delta 0; a gap of 3 * 4294967295 + 7 becomes three
    // advances and delta 7.
    while (timeseq - time_base >= 0xFFFFFFFFu)
        advance();
    return record((uint32_t)(timeseq - time_base), (uint16_t)width, (uint16_t)height, pixels);
}

frame_stream_builder &frame_stream_builder::frame(const test_frame &f)
{
    return frame(f.timeseq, f.width, f.height, f.pixels);
}

frame_stream_builder &frame_stream_builder::advance()
{
    data += be32_bytes(0xFFFFFFFFu);
    time_base += 0xFFFFFFFFu;
    return *this;
}

// Appends to the uncompressed data, so the bytes are compressed with the rest. time_base does not
// move, and later deltas are still counted from the last record or advance.
frame_stream_builder &frame_stream_builder::bytes(const std::string &raw)
{
    data += raw;
    return *this;
}

frame_stream_builder &frame_stream_builder::split()
{
    return split_at(data.size());
}

// The offset counts uncompressed bytes and may fall inside a record. Cuts can come in any order,
// since pieces() sorts them and pulls those beyond the end back to it.
frame_stream_builder &frame_stream_builder::split_at(size_t offset)
{
    cuts.push_back(offset);
    return *this;
}

// Two cuts at one offset enclose a piece of no bytes, which still gets a complete stream of its
// own.
frame_stream_builder &frame_stream_builder::empty_stream()
{
    return split().split();
}

// Only notes the place; deflate_piece() writes the blocks into the compressed output. They add
// nothing to the inflated data.
frame_stream_builder &frame_stream_builder::pad(size_t blocks)
{
    pads.push_back({data.size(), blocks});
    return *this;
}

static std::string deflate_piece(const std::string &data, size_t from, size_t to, int level,
                                 int window_bits,
                                 const std::vector<std::pair<size_t, size_t>> &pads,
                                 const std::string *end);

// The streams of the pieces between the cuts, each ended by zlib; the
// last one ended by `end` instead when it is given.
std::string frame_stream_builder::pieces(const std::string *end) const
{
    // Sorted in a copy, because this method is const and each piece must start where the one
    // before it ended.
    std::vector<size_t> c = cuts;
    std::sort(c.begin(), c.end());
    std::string out;
    size_t from = 0;
    for (size_t cut : c) {
        cut = std::min(cut, data.size());
        out += deflate_piece(data, from, cut, level, window_bits, pads, nullptr);
        from = cut;
    }
    // The piece behind the last cut; with cuts at the very end and no
    // ending of its own it is empty, and no stream is made for it.
    if (end || from < data.size() || c.empty())
        out += deflate_piece(data, from, data.size(), level, window_bits, pads, end);
    return out;
}

// The last stream gets neither a final block nor a check value from zlib; whatever closes or
// breaks it must be in `end`, which is added uncompressed.
std::string frame_stream_builder::file_ending_with(const std::string &end) const
{
    return pieces(&end);
}

std::string frame_stream_builder::file() const
{
    return pieces(nullptr);
}

// Compresses all of `data` with an encoder already set up, and ends it.
static std::string deflate_all(z_stream &z, const std::string &data)
{
    // deflateBound leaves room for the whole result, so a single Z_FINISH call must reach the end;
    // anything else counts as an error.
    std::string out(deflateBound(&z, data.size()) + 64, '\0');
    z.next_in = (Bytef *)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = (Bytef *)out.data();
    z.avail_out = (uInt)out.size();
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("deflate did not finish");
    out.resize(z.total_out);
    // The encoder is released here, so a caller must not use or end z after this returns.
    deflateEnd(&z);
    return out;
}

static std::string deflate_with(const std::string &data, int level, int window_bits)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    return deflate_all(z, data);
}

// One zlib stream of data[from, to), with the pads that fall in it (after
// `from`, or at 0 for the first) and, with `end`, left open and followed
// by `end` instead of being finished.
static std::string deflate_piece(const std::string &data, size_t from, size_t to, int level,
                                 int window_bits,
                                 const std::vector<std::pair<size_t, size_t>> &pads,
                                 const std::string *end)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out;
    size_t at = from;
    // Compresses data from `at` up to `upto` in one call and moves `at` on, so successive calls
    // cover the piece without gaps. `upto` must not be less than `at`, as the difference is
    // unsigned.
    auto run = [&](size_t upto, int flush) {
        std::string room(deflateBound(&z, upto - at) + 64, '\0');
        z.next_in = (Bytef *)data.data() + at;
        z.avail_in = (uInt)(upto - at);
        z.next_out = (Bytef *)room.data();
        z.avail_out = (uInt)room.size();
        int r = deflate(&z, flush);
        // A flush right behind another has nothing to add, and says so.
        bool nothing_new = flush != Z_FINISH && r == Z_BUF_ERROR && upto == at;
        // A flush that fills the buffer exactly may have more output waiting, so avail_out == 0 is
        // treated as unfinished even when the result is Z_OK.
        if (!nothing_new &&
            (flush == Z_FINISH ? r != Z_STREAM_END
                               : (r != Z_OK || z.avail_out == 0 || z.avail_in != 0)))
            throw std::runtime_error("deflate did not finish the piece");
        out.append(room, 0, room.size() - z.avail_out);
        at = upto;
    };
    std::vector<std::pair<size_t, size_t>> mine;
    // A pad on a cut goes to the piece that ends there, so it is not written twice: with a cut and
    // a pad at 10, piece 0 to 10 takes it and the piece from 10 does not.
    for (const auto &p : pads)
        if ((p.first > from || p.first == 0) && p.first <= to && p.first >= from)
            mine.push_back(p);
    std::sort(mine.begin(), mine.end());
    for (const auto &p : mine) {
        // The sync flush ends the output on a byte boundary, which the hand-written blocks need.
        // Each is an empty stored block: a zero header byte, length 0 and its complement FFFF. As
        // they carry no data, the encoder's match distances and check value still hold.
        run(p.first, Z_SYNC_FLUSH);
        for (size_t i = 0; i < p.second; i++)
            out += std::string("\0\0\0\xFF\xFF", 5);
    }
    if (end) {
        // Flushed rather than finished, so that `end` starts on a byte boundary, where a new block
        // header is expected.
        run(to, Z_SYNC_FLUSH);
        out += *end;
    } else {
        run(to, Z_FINISH);
    }
    // For a stream left open this returns Z_DATA_ERROR, which is ignored; the memory is released
    // all the same.
    deflateEnd(&z);
    return out;
}

std::string zlib_stream(const std::string &data, int level)
{
    return deflate_with(data, level, 15);
}

std::string empty_zlib_stream()
{
    // The header, a final block holding only its end code, and 1, the Adler-32 of no data. The
    // explicit length keeps the zero bytes, at which a plain C string would stop.
    return std::string("\x78\xDA\x03\x00\x00\x00\x00\x01", 8);
}

std::string gzip_stream(const std::string &data)
{
    // 31 is the 15-bit window plus 16, which makes zlib write a gzip wrapper instead of its own.
    return deflate_with(data, 9, 31);
}

std::string dictionary_stream(const std::string &data)
{
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK)
        throw std::runtime_error("deflateInit failed");
    static const char dict[] = "a preset dictionary";
    // Must come before the first deflate call. The header then asks for the dictionary, and
    // inflate stops with Z_NEED_DICT until it is given.
    deflateSetDictionary(&z, (const Bytef *)dict, sizeof dict - 1);
    return deflate_all(z, data);
}

// Inflates each zlib stream of `file` in turn, with `flush`, handing every
// call's output and result to step(z, output, size, result, first byte of
// the stream); returns each stream's bytes, zlib header to check value.
template <class Step> static std::vector<std::pair<size_t, size_t>>
each_zlib_stream(const std::string &file, int flush, const char *who, Step step)
{
    std::vector<std::pair<size_t, size_t>> streams;
    size_t pos = 0;
    while (pos < file.size()) {
        z_stream z{};
        if (inflateInit(&z) != Z_OK)
            throw std::runtime_error("inflateInit failed");
        z.next_in = (Bytef *)file.data() + pos;
        z.avail_in = (uInt)(file.size() - pos);
        int r;
        do {
            char buf[65536];
            z.next_out = (Bytef *)buf;
            z.avail_out = sizeof buf;
            r = inflate(&z, flush);
            // Input that ends early yields Z_BUF_ERROR once no progress is possible, so a
            // truncated file throws here instead of looping. Bytes behind the last stream are
            // tried as another stream and normally throw too.
            if (r != Z_OK && r != Z_STREAM_END) {
                inflateEnd(&z);
                throw std::runtime_error(std::string(who) + ": not a clean zlib stream");
            }
            step(z, buf, sizeof buf - z.avail_out, r, pos);
        } while (r != Z_STREAM_END);
        // total_in counts the header and check value as well, so it leads straight to the next
        // stream.
        streams.push_back({pos, pos + z.total_in});
        pos += z.total_in;
        inflateEnd(&z);
    }
    return streams;
}

std::string inflate_all(const std::string &file)
{
    std::string out;
    each_zlib_stream(
        file, Z_NO_FLUSH, "inflate_all",
        [&](const z_stream &, const char *buf, size_t n, int, size_t) { out.append(buf, n); });
    return out;
}

hand_zlib_stream::hand_zlib_stream()
{
    // Read as one number the header must be a multiple of 31: 0x7801 = 30721 = 31 * 991.
    out = "\x78\x01";
}

void hand_zlib_stream::put(uint32_t value, unsigned n)
{
    // Fields go in low bit first, above the fewer than 8 bits left from the last call. `value`
    // must have no bits set above n, or they would spill into the next field. With 3 bits held and
    // n = 7, one byte goes out and 2 bits stay.
    hold |= (uint64_t)value << bits;
    for (bits += n; bits >= 8; bits -= 8, hold >>= 8)
        out += (char)(hold & 0xFF);
}

// The canonical code of `symbol` among codes of these lengths, sent first
// bit first.
void hand_zlib_stream::put_code(const std::vector<unsigned char> &lengths, unsigned symbol)
{
    // The first code of a length follows from the counts of all shorter ones, and symbols of equal
    // length are numbered in order. In dynamic()'s table symbol 256 has 9 bits: 226 codes of 8
    // bits give 226 * 2 = 452, and the 30 earlier symbols of 9 bits make it 482.
    unsigned code = 0, len = lengths[symbol];
    for (unsigned l = 1; l < len; l++) {
        for (unsigned char other : lengths)
            code += other == l;
        code <<= 1;
    }
    for (unsigned s = 0; s < symbol; s++)
        code += lengths[s] == len;
    for (unsigned b = len; b-- > 0;)
        put(code >> b & 1, 1);
}

hand_zlib_stream &hand_zlib_stream::stored(const std::string &bytes, bool last)
{
    // A stored block holds at most 65535 bytes, so 70000 bytes become blocks of 65535 and 4465.
    // The at == 0 test lets an empty string still make one block.
    for (size_t at = 0; at == 0 || at < bytes.size(); at += 65535) {
        size_t n = std::min<size_t>(65535, bytes.size() - at);
        // Only the final chunk may carry the last-block bit; set earlier, it would end the stream
        // before the remaining chunks.
        put(last && at + n == bytes.size(), 1);
        put(0, 2);
        // The length field starts on a byte boundary: after a header from an aligned position 3
        // bits are held, so 5 zero bits follow.
        put(0, (8 - bits % 8) % 8);
        put((uint32_t)n, 16);
        put((uint32_t)n ^ 0xFFFF, 16);
        for (size_t i = 0; i < n; i++)
            put((uint8_t)bytes[at + i], 8);
        data += bytes.substr(at, n);
    }
    return *this;
}

// Codes below 256 are literals and 257 to 285 are matches; the end code 256 is added here and must
// not be passed in. The block is never the last one, and file() adds none, so a complete stream
// needs a closing stored() call.
hand_zlib_stream &hand_zlib_stream::dynamic(const std::vector<symbol> &symbols)
{
    static const unsigned length_base[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                             15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const unsigned distance_base[30] = {
        1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    // Code 265 has (265 - 261) / 4 = 1 extra bit and 284 has 5, while 285 stands for 258 alone and
    // has none.
    auto length_extra = [](unsigned c) { return c < 265 || c == 285 ? 0u : (c - 261) / 4; };
    auto distance_extra = [](unsigned d) { return d < 4 ? 0u : d / 2 - 1; };
    // 226 codes of 8 bits and 60 of 9 fill the tree, as 2 of 4 bits and
    // 28 of 5 do; the code-length code gives 4, 5, 8 and 9 two bits each.
    std::vector<unsigned char> lit(286, 9), dist(30, 5), code_lengths(19, 0);
    // The shares add up to exactly one, 226/256 + 60/512 and 2/16 + 28/32; inflate refuses a table
    // that is overfull or, as here with many codes, incomplete.
    std::fill(lit.begin(), lit.begin() + 226, 8);
    dist[0] = dist[1] = 4;
    for (unsigned l : {4, 5, 8, 9})
        code_lengths[l] = 2;
    put(0, 1);  // not the last block
    put(2, 2);
    put(286 - 257, 5);
    put(30 - 1, 5);
    put(12 - 4, 4);  // up to length 4 in the order the lengths are sent
    // Deflate fixes this order. Length 4 stands twelfth, so twelve entries are sent, and the seven
    // left out count as 0.
    for (unsigned s : {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4})
        put(code_lengths[s], 3);
    for (unsigned char l : lit)
        put_code(code_lengths, l);
    for (unsigned char l : dist)
        put_code(code_lengths, l);
    for (const symbol &s : symbols) {
        put_code(lit, s.code);
        if (s.code < 256) {
            data += (char)s.code;
            continue;
        }
        put(s.extra, length_extra(s.code));
        put_code(dist, s.distance);
        put(s.distance_extra, distance_extra(s.distance));
        // The distance reaches back over everything written so far, earlier blocks included, and
        // must not go beyond the start of data.
        size_t from = data.size() - (distance_base[s.distance] + s.distance_extra);
        // Copied byte by byte because a match may overlap its own output: distance 1 and length 3
        // after "a" give "aaaa".
        for (unsigned i = 0; i < length_base[s.code - 257] + s.extra; i++)
            data += data[from + i];
    }
    put_code(lit, 256);
    return *this;
}

std::string hand_zlib_stream::file()
{
    // Fills up the last byte, since the check value starts on a byte boundary. This changes the
    // writer, so file() belongs after the last block.
    put(0, (8 - bits % 8) % 8);
    return out + be32_bytes((uint32_t)adler32(1, (const Bytef *)data.data(), (uInt)data.size()));
}

// Bit `bit` of `s`, counted from the low bit of the first byte, as
// deflate counts them.
static unsigned bit_of(const std::string &s, size_t bit)
{
    return (uint8_t)s[bit / 8] >> (bit % 8) & 1;
}

std::vector<zlib_layout> zlib_layouts(const std::string &file)
{
    std::vector<zlib_layout> layouts;
    // With Z_BLOCK inflate also returns at block boundaries, which is where the position of the
    // next block can be read.
    auto streams =
        each_zlib_stream(file, Z_BLOCK, "zlib_layouts",
                         [&](const z_stream &z, const char *, size_t, int r, size_t pos) {
                             if (layouts.empty() || layouts.back().begin != pos)
                                 layouts.push_back(zlib_layout{pos, 0, {}});
                             // 128: at a block boundary (or behind the zlib header); 64:
                             // the last block has begun, so none follows it.
                             if (r == Z_OK && (z.data_type & 128) && !(z.data_type & 64)) {
                                 deflate_block b;
                                 // The low six bits of data_type count the unused bits of the last
                                 // byte read. With 5 bytes consumed from offset 0 and 3 bits
                                 // unused, the block starts at bit 40 - 3 = 37.
                                 b.bit = 8 * (pos + z.total_in) - (z.data_type & 63);
                                 b.last = bit_of(file, b.bit);
                                 b.type =
                                     (int)(bit_of(file, b.bit + 1) | bit_of(file, b.bit + 2) << 1);
                                 b.out = z.total_out;
                                 layouts.back().blocks.push_back(b);
                             }
                         });
    // A stream's end is known only once it has been inflated, so it is filled in afterwards; both
    // lists hold one entry per stream, in file order.
    for (size_t i = 0; i < layouts.size(); i++)
        layouts[i].end = streams[i].second;
    return layouts;
}

// Counts bits as zlib_layouts() does, so a block's `bit` can be passed directly. It must lie
// within the file.
std::string flip_bit(const std::string &file, size_t bit)
{
    std::string s = file;
    s[bit / 8] = (char)(s[bit / 8] ^ (1 << (bit % 8)));
    return s;
}

std::string truncated(const std::string &file, size_t size)
{
    return file.substr(0, std::min(size, file.size()));
}

std::string cut_short(const std::string &file, size_t drop)
{
    // The comparison keeps the unsigned subtraction from wrapping: dropping as much as the file
    // holds, or more, gives an empty string.
    return file.substr(0, file.size() > drop ? file.size() - drop : 0);
}

std::string flip_checksum(const std::string &file)
{
    std::string s = file;
    // In a zlib stream the last byte is the low byte of the Adler-32, so all the data still
    // inflates and only the final check fails.
    if (!s.empty())
        s.back() = (char)(s.back() ^ 0x01);
    return s;
}

std::string with_garbage(const std::string &file, const std::string &garbage)
{
    return file + garbage;
}
