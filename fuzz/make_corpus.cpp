// Writes the seed corpus of every fuzz target: fuzz_make_corpus <folder>
// makes <folder>/<target>/seed-<n> for each target, a few inputs each that
// reach the main paths (the layouts are described in each target's source).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

namespace {

std::string be16(uint32_t v)
{
    return {char(v >> 8), char(v)};
}

std::string be32(uint32_t v)
{
    return be16(v >> 16) + be16(v & 0xFFFF);
}

// An event record of an audio dump; an advance record.
std::string event(uint32_t delta, uint16_t first, uint16_t second)
{
    return be32(delta) + be16(first) + be16(second);
}
const std::string advance = be32(0xFFFFFFFF);

// The settings in front of a dump: flags, rate, split, filter text.
std::string audio_settings(bool wav, uint32_t gain_choice, uint32_t rate, uint8_t split,
                           const std::string &expression = "")
{
    std::string s(1, char((wav ? 1 : 0) | gain_choice << 1 | expression.size() << 3));
    return s + be32(rate - 1) + std::string(1, char(split)) + expression;
}

// A frame record with pixels from a simple pattern.
std::string frame_record(uint32_t delta, uint16_t w, uint16_t h, uint32_t seed)
{
    std::string r = be32(delta) + be16(w) + be16(h);
    for (uint32_t i = 0; i < uint32_t(w) * h; i++)
        r += be32((seed * 2654435761u + i * 40503u) & 0x00FFFFFF);
    return r;
}

std::string zlib_stream(const std::string &data, int window_bits = 15)
{
    z_stream z = {};
    if (deflateInit2(&z, 9, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        std::abort();
    std::string out(deflateBound(&z, uLong(data.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(&out[0]);
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        std::abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The front bytes of the frame data target: flags and two cuts.
std::string data_settings(uint8_t flags, uint16_t cut1, uint16_t cut2)
{
    return std::string(1, char(flags)) + be16(cut1) + be16(cut2);
}

std::string folder;

void write(const std::string &target, const std::vector<std::string> &seeds)
{
    std::string dir = folder + "/" + target;
    mkdir(dir.c_str(), 0777);
    for (size_t i = 0; i < seeds.size(); i++) {
        std::string name = dir + "/seed-" + std::to_string(i + 1);
        FILE *f = std::fopen(name.c_str(), "wb");
        if (!f || std::fwrite(seeds[i].data(), 1, seeds[i].size(), f) != seeds[i].size() ||
            std::fclose(f) != 0) {
            std::fprintf(stderr, "fuzz_make_corpus: can't write %s\n", name.c_str());
            std::exit(1);
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 1;
    }
    folder = argv[1];
    mkdir(folder.c_str(), 0777);

    // PCM: held values, a record between two frames, advance records, a
    // truncated tail; WAV pieces; gain; filters with delay and feedback.
    std::string pcm = event(0, 1000, 0xFC18) + event(11337, 3000, 0) + event(11338, 0x8000, 0x7FFF);
    for (int i = 0; i < 40; i++)
        pcm += event(20000 + 7 * i, uint16_t(i * 1500), uint16_t(0x8000 + i * 999));
    // More than the engine's 8192-byte input buffer: refills in the middle
    // of records, and the fuzzer may make inputs of this size.
    std::string long_pcm;
    for (int i = 0; i < 3000; i++)
        long_pcm += i % 700 == 699
                        ? advance
                        : event(uint32_t(i * 37 % 50000), uint16_t(i * 91), uint16_t(i * 7));
    // A recorder on the exact clock of 48 kHz, whose deltas repeat: runs by
    // the source clock's cycle, and a record one nanosecond late that moves
    // it to a phase the cycle does not know.
    std::string recorder;
    for (uint64_t i = 1; i < 12000; i++)
        recorder +=
            event(uint32_t(i * 1000000000 / 48000 - (i - 1) * 1000000000 / 48000) + (i == 7000),
                  uint16_t(i * 1013), uint16_t(i * 7));
    write("fuzz_audio_pcm",
          {audio_settings(false, 0, 44100, 0), audio_settings(false, 0, 1000, 0) + long_pcm,
           audio_settings(false, 0, 44100, 0) + pcm,
           audio_settings(true, 1, 48000, 1) + pcm + advance + event(5, 7, 7) + "\x00\x00\x01",
           audio_settings(false, 2, 1000000000, 0) + pcm.substr(0, 64),
           audio_settings(false, 0, 8000, 5, "0.25,=0.5,0.25") + pcm,
           audio_settings(true, 0, 22050, 2, "1,/1,/-0.9") + pcm,
           audio_settings(false, 0, 1, 0, "/0") + pcm + advance + advance + event(1, 2, 3),
           audio_settings(false, 0, 44100, 0) + recorder,
           audio_settings(true, 1, 32000, 0) + recorder});

    // FM: a keyed note with feedback, OPL3 mode and both banks, rhythm,
    // volume changes, a chip reset and an unknown command.
    std::string note = event(0, 0x20, 0x21) + event(0, 0x23, 0x01) + event(0, 0x40, 0x10) +
                       event(0, 0x43, 0x00) + event(0, 0x60, 0xF4) + event(0, 0x63, 0xF4) +
                       event(0, 0x80, 0x53) + event(0, 0x83, 0x53) + event(0, 0xC0, 0x3E) +
                       event(0, 0xA0, 0x98) + event(0, 0xB0, 0x31) + event(0, 0xBD, 0xC0);
    std::string opl3 = event(0, 0x105, 0x01) + event(0, 0x104, 0x3F) + event(0, 0xE0, 0x02) +
                       event(0, 0x120, 0x21) + event(0, 0x1A0, 0x44) + event(0, 0x1B0, 0x32) +
                       event(0, 0x1C0, 0x31);
    std::string rhythm = event(0, 0xBD, 0x3F) + event(0, 0xA6, 0x57) + event(0, 0xB6, 0x29) +
                         event(0, 0xA7, 0x57) + event(0, 0xB7, 0x09) + event(0, 0xA8, 0x57) +
                         event(0, 0xB8, 0x09);
    std::string later = event(20000000, 0x08FF, 0x0880) + event(20000000, 0xB0, 0x11) +
                        event(10000000, 0x0201, 0x1234) + event(10000000, 0x0200, 0) +
                        event(1000000, 0x1000, 0);
    std::string long_fm = note + opl3;
    for (int i = 0; i < 2500; i++)
        long_fm += event(uint32_t(i * 7919 % 3000000), uint16_t(i * 37 % 0x200), uint16_t(i * 13));
    write("fuzz_audio_fm",
          {audio_settings(false, 0, 44100, 0), audio_settings(false, 0, 8000, 0) + long_fm,
           audio_settings(false, 0, 44100, 0) + note + later,
           audio_settings(true, 1, 49716, 3) + note + opl3 + later,
           audio_settings(false, 0, 8000, 0, "0.5,0.5") + note + rhythm + later,
           audio_settings(false, 2, 3, 0) + opl3 + note + advance + event(1, 0xB0, 0)});

    // The FM render loop against the plain renderer: settings, then
    // commands (see fuzz/fm_target.cpp). Loud voices on both banks with
    // renders between, the rhythm section, four-operator pairs, key-offs.
    auto write_reg = [](unsigned index, unsigned value) {
        return std::string{char((index >> 6 & 4)), char(index & 0xFF), char(value)};
    };
    auto voice = [](unsigned ch, unsigned fnum) {
        return std::string{char(2 | ch << 2), char(fnum)};
    };
    const std::string render_some = std::string(1, char(3 | 7 << 2)),
                      render_few = std::string(1, char(1 | 20 << 2));
    std::string fm_voices = write_reg(0x105, 1) + voice(0, 0x80) + voice(10, 0x40) + render_some +
                            write_reg(0xC0, 0x3F) + write_reg(0xE3, 5) + render_few +
                            write_reg(0xB0, 0x11) + render_some + write_reg(0x104, 0x01) +
                            voice(3, 0x90) + render_some;
    std::string fm_rhythm = voice(6, 0x57) + voice(7, 0x40) + voice(8, 0xC0) +
                            write_reg(0xBD, 0xFF) + render_some + write_reg(0xBD, 0xE0) +
                            render_some + write_reg(0xC6, 0x01) + write_reg(0xBD, 0x30) +
                            render_some;
    write("fuzz_fm",
          {std::string(1, char(0x01)) + fm_voices, std::string(1, char(0x1C)) + fm_voices,
           std::string(1, char(0x32)) + fm_rhythm,
           std::string(1, char(0x29)) + fm_voices + fm_rhythm});

    // Frame stream files: empty, an empty zlib stream, frames with advance
    // records, two streams with a record across the cut, a gzip wrapper,
    // a cut file, a huge header in a tiny file.
    std::string frames = frame_record(0, 2, 1, 1) + advance + frame_record(705032705, 3, 2, 2) +
                         frame_record(16666667, 1, 1, 3) + advance;
    std::string huge = be32(0) + be16(65535) + be16(65535) + be32(0x00123456);
    // Frames of more than one 1024-pixel batch, and a file of many 1024-byte
    // blocks.
    std::string noisy;
    uint32_t x = 1;
    for (int i = 0; i < 2500; i++) {
        x = x * 1103515245u + 12345u;
        noisy += be32(x >> 8 & 0x00FFFFFF);
    }
    const std::string big_frames =
        be32(3) + be16(50) + be16(50) + noisy + frame_record(9, 1030, 2, 6);
    write("fuzz_frame_file",
          {std::string(), zlib_stream(big_frames),
           zlib_stream(big_frames.substr(0, 7000)) + zlib_stream(big_frames.substr(7000)),
           zlib_stream(""), zlib_stream(frames),
           zlib_stream(frames.substr(0, 20)) + zlib_stream("") + zlib_stream(frames.substr(20)),
           zlib_stream(frames, 31), zlib_stream(frames).substr(0, 20), zlib_stream(huge),
           zlib_stream(frame_record(1, 1025, 1, 4))});

    // Frame data, compressed by the target.
    write("fuzz_frame_data",
          {data_settings(0, 0, 0), data_settings(2, 4100, 8300) + big_frames,
           data_settings(0, 0, 0) + frames, data_settings(2 | 4, 13, 30) + frames,
           data_settings(1 | 8, 0, 0) + frames, data_settings(0, 0, 0) + huge,
           data_settings(16, 0, 0) + frame_record(1, 1025, 1, 5) + "\xFF\xFF"});

    // The reader against the reference: flags, cut, front, damage place,
    // damage, bytes cut off, runs of advance records, aim, then the frame
    // data.
    auto reader_settings = [](uint8_t flags, uint16_t cut, uint16_t shift, uint16_t at,
                              uint8_t damage, uint8_t drop, uint8_t runs = 0, uint8_t aim = 0) {
        return std::string(1, char(flags)) + be16(cut) + be16(shift) + be16(at) + char(damage) +
               char(drop) + char(runs) + char(aim);
    };
    // Then, for large frames: width - 1, height - 1, frames and noise and
    // window, seed, what the damage aims at, which one, the bit.
    auto large = [](uint32_t width, uint32_t height, uint8_t shape, uint16_t seed, uint8_t kind,
                    uint8_t which, uint8_t bit) {
        return std::string{char(width - 1), char(height - 1), char(shape)} + be16(seed) +
               char(kind) + char(which) + char(bit);
    };
    write("fuzz_frame_reader",
          {reader_settings(0, 0, 0, 0, 0, 0) + big_frames,
           reader_settings(0, 0, 1000, 0, 1, 0) + big_frames,
           reader_settings(1, 0, 1019, 0, 0x40, 0) + frames + frame_record(9, 1030, 2, 6),
           reader_settings(16, 10011, 0, 0, 1, 0) + big_frames,
           reader_settings(32, 0, 700, 0, 7, 0) + frame_record(1, 2000, 1, 7),
           reader_settings(64 | 8, 0, 90, 0, 0, 5) + big_frames,
           reader_settings(2, 0, 0, 0, 0, 0) + zlib_stream(frames),
           // A long run of advance records in front of a frame; damage in
           // a dynamic-block header, in a stored block's lengths, and a cut.
           reader_settings(0, 24, 0, 0, 0, 0, 255, 0) + frames,
           reader_settings(0, 24, 0, 5, 0x10, 0, 30, 1) + frames,
           reader_settings(8, 0, 0, 4, 0x01, 0, 0, 1) + big_frames,
           reader_settings(0, 40, 0, 9, 0, 0, 100, 3) + big_frames,
           // The same across the end of the reader's first input chunk.
           reader_settings(0, 24, 1500, 0, 0, 0, 255, 4) + frames,
           reader_settings(16, 30, 1900, 7, 0x08, 0, 90, 4 | 1) + big_frames,
           // Large noisy frames, damage aimed at a dynamic block's header
           // (levels 9, 6 split mid-frame, 1 with a 1 KiB window, headers
           // only, read as bytes), at stored lengths (level 0, and empty
           // stored blocks amid dynamic ones), at a check value; a cut at a
           // block start, an open stream, advance records across the end of
           // the first input chunk, a cut and damage anywhere.
           reader_settings(0, 0, 0, 0, 0x01, 0, 0, 8) + large(256, 192, 0x06, 7, 0, 3, 17),
           reader_settings(12 | 16, 4098, 0, 0, 0x80, 0, 0, 8) + large(256, 192, 0x06, 8, 0, 5, 40),
           reader_settings(4, 0, 0, 0, 0x24, 0, 0, 8) + large(256, 256, 0xA6, 9, 0, 9, 70),
           reader_settings(1, 0, 0, 0, 0x02, 0, 0, 8) + large(200, 200, 0x05, 10, 0, 2, 9),
           reader_settings(128, 0, 0, 0, 0x10, 0, 0, 8) + large(256, 100, 0x06, 11, 0, 1, 30),
           reader_settings(8, 0, 0, 0, 0x01, 0, 0, 8) + large(256, 192, 0x06, 12, 1, 2, 3),
           reader_settings(0, 2000, 0, 0, 0x01, 0, 0, 8) +
               large(256, 256, 0x06, 13, 1 | 2 << 2, 1, 17),
           reader_settings(16, 1640, 0, 0, 0x10, 0, 0, 8) + large(256, 192, 0x06, 14, 2, 0, 5),
           reader_settings(0, 0, 0, 0, 0, 0, 0, 8 | 2) + large(256, 192, 0x06, 15, 0, 4, 0),
           reader_settings(32, 0, 0, 0, 0x07, 0, 0, 8) + large(256, 192, 0x05, 16, 0, 0, 0),
           reader_settings(0, 1148, 1200, 0, 0, 0, 40, 8 | 4) + large(256, 192, 0x06, 17, 3, 0, 0),
           reader_settings(0, 0, 0, 3000, 0, 0, 0, 8 | 2 | 1) + large(256, 192, 0x06, 18, 3, 0, 0),
           reader_settings(4, 0, 0, 2500, 0x04, 0, 0, 8) + large(256, 192, 0x86, 19, 3, 0, 0)});

    // Frame lists, some with a clock behind them: a gap and time steps.
    std::string steps = std::string(1, '\0') + be32(9) +
                        std::string("\x00\x00\x01\x00\x00\x01", 6) +
                        std::string("\x00\x00\x02\x00\x00\x00\x00\x01\x00", 9);
    write("fuzz_framelist",
          {"6", "1-3,5", "3-", "1,6,62-122,244-", "1,,5", "5-,7", "5-3", "4294967295-", " +7,-1",
           "1,6,62-122,244-" + steps, "2-4,3" + steps, "" + steps});

    write("fuzz_limit",
          {"", "0", "10", "1k", "1k5", "500M", "4E", "unlimited", "18446744073709551615",
           "18446744073709551616", "18446744073709551k", " 1.5e3", "-0x1p4", "inf"});
    write("fuzz_filter", {"0.25,=0.5,0.25", "1,/1,/-0.9", "/2", "1,,2", "=", ",", "1,", "/=2",
                          "1;2", std::string("0.5,0.5\0=1,2", 12), " -1e-3,/0x1p-2,nan,inf"});

    // Weights: source size, destination size, algorithm, destination pixel.
    auto weights = [](uint32_t S, uint32_t D, uint8_t algorithm, uint32_t i) {
        std::string size =
            D <= 65535 ? std::string(1, '\0') + be16(D - 1) : std::string(1, '\1') + be32(D - 1);
        return be16(S - 1) + size + std::string(1, char(algorithm)) + be32(i);
    };
    write("fuzz_weights",
          {weights(3, 2, 0, 1), weights(767, 3, 0, 1), weights(257, 1, 0, 0), weights(4, 3, 1, 1),
           weights(2, 4, 2, 3), weights(65535, 7, 3, 5), weights(640, 1280, 5, 1279),
           weights(3, 3, 6, 0), weights(65535, 4294967295u, 5, 4294967294u),
           weights(1, 100000, 2, 99999)});

    // Resizes: sizes, algorithm, pixels.
    auto resize = [](uint32_t SW, uint32_t SH, uint32_t W, uint32_t H, uint8_t algorithm) {
        std::string s = be16(SW - 1) + be16(SH - 1) + be16(W - 1) + be16(H - 1) +
                        std::string(1, char(algorithm));
        for (uint32_t i = 0; i < 16; i++)
            s += be32(0x00FF0000u >> (i % 3 * 8) | i * 0x010101u);
        return s;
    };
    write("fuzz_resize",
          {resize(4, 4, 2, 3, 0), resize(2, 1, 5, 3, 3), resize(17, 9, 17, 9, 1),
           resize(640, 1, 3, 2, 5), resize(5, 7, 64, 40, 2), resize(767, 1, 3, 1, 0)});
    return 0;
}
