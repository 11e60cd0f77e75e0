// Output pieces: the WAV header, piece names and finishing a piece.
#include "audio/output_pieces.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

// The string is built with an explicit length, because the header holds zero bytes and a string
// made from the pointer alone would end at the first one.
std::string header(uint32_t rate, uint64_t frames)
{
    unsigned char h[44];
    fill_wav_header(h, rate, frames);
    return std::string((const char *)h, sizeof h);
}

// Takes the lowest byte first by shifting, so 44100 = 0xAC44 gives 44 AC 00 00 whatever the byte
// order of the host.
std::string le32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; i++)
        s += (char)(unsigned char)(v >> (8 * i));
    return s;
}

// The header as its table describes it, field by field, with the sizes and
// the byte rate worked out by hand.
std::string expected_header(uint32_t riff, uint32_t rate, uint32_t bytes_per_second, uint32_t data)
{
    // The pieces with embedded zero bytes are given their length of 4; as plain literals they
    // would be cut at the first zero.
    return "RIFF" + le32(riff) + "WAVEfmt " + le32(16) + std::string("\x01\x00\x02\x00", 4) +
           le32(rate) + le32(bytes_per_second) + std::string("\x04\x00\x10\x00", 4) + "data" +
           le32(data);
}

// Rewinds first, because a duplicated descriptor shares its file offset with the stream that wrote
// the data. The character is kept in an int so that a 0xFF byte is not taken for EOF.
std::string read_all(FILE *f)
{
    std::string s;
    rewind(f);
    int c;
    while ((c = fgetc(f)) != EOF)
        s += (char)c;
    return s;
}

}  // namespace

TEST(wav_header, fields_for_final_and_provisional_sizes)
{
    // The data size is 4 bytes per frame and the RIFF size is 36 more, so 1024 frames give 4096
    // and 4132. For unknown_frames both sizes are all ones while the rate fields are still filled
    // in.
    struct {
        uint32_t rate;
        uint64_t frames;
        uint32_t riff, bytes_per_second, data;
    } cases[] = {
        {44100, 1, 40, 176400, 4},
        {44100, 0, 36, 176400, 0},
        {48000, 1024, 4132, 192000, 4096},
        {1, 536870902, 2147483644, 4, 2147483608},
        {1000000000, unknown_frames, 0xFFFFFFFF, 4000000000, 0xFFFFFFFF},
        {44100, unknown_frames, 0xFFFFFFFF, 176400, 0xFFFFFFFF},
    };
    for (const auto &c : cases)
        EXPECT_EQ(header(c.rate, c.frames),
                  expected_header(c.riff, c.rate, c.bytes_per_second, c.data))
            << c.rate << " " << c.frames;
    // One frame at 44100 Hz, byte for byte: 40 = 0x28, 44100 = 0xAC44,
    // 176400 = 0x2B110.
    EXPECT_EQ(header(44100, 1), std::string("RIFF\x28\x00\x00\x00WAVEfmt \x10\x00\x00\x00"
                                            "\x01\x00\x02\x00\x44\xAC\x00\x00\x10\xB1\x02\x00"
                                            "\x04\x00\x10\x00"
                                            "data"
                                            "\x04\x00\x00\x00",
                                            44));
}

// The refusal ends the process with status 1, so each call runs in a child process. With 2^30
// frames the byte count is 2^32, which would wrap to 0 in 32 bits and pass a check made too late;
// unknown_frames - 1 shows that just the exact marker value is exempt.
TEST(wav_header, refuses_more_frames_than_it_can_hold)
{
    // 536870902 frames make a RIFF size of 36 + 2147483608 = 2147483644
    // (written above), the last that fits 2147483647; one frame more makes
    // 2147483648.
    for (uint64_t frames :
         {uint64_t(536870903), uint64_t(1) << 30, uint64_t(1) << 40, unknown_frames - 1})
        EXPECT_EXIT(header(44100, frames), testing::ExitedWithCode(1),
                    "^Error: Too many samples for wav file.\n$")
            << frames;
}

TEST(piece_name, plain_name_then_numbered_and_never_past_the_buffer)
{
    char buffer[piece_name_size];
    struct {
        uint64_t n;
        const char *name;
    } cases[] = {{0, "out.wav"},
                 {1, "out.wav.1"},
                 {2, "out.wav.2"},
                 {18446744073709551615u, "out.wav.18446744073709551615"}};
    for (const auto &c : cases) {
        ASSERT_TRUE(piece_name(buffer, "out.wav", c.n));
        EXPECT_STREQ(buffer, c.name);
    }
    // 8191 characters and the terminating zero fill the buffer exactly.
    std::string longest(8191, 'a');
    EXPECT_TRUE(piece_name(buffer, longest.c_str(), 0));
    EXPECT_EQ(std::string(buffer), longest);
    EXPECT_FALSE(piece_name(buffer, std::string(8192, 'a').c_str(), 0));
    // 8189 characters and ".9" make 8191, which still fits; ".10" makes 8192 and leaves no room
    // for the terminating zero, as does 8190 with ".1".
    EXPECT_TRUE(piece_name(buffer, std::string(8189, 'a').c_str(), 9));
    EXPECT_FALSE(piece_name(buffer, std::string(8189, 'a').c_str(), 10));
    EXPECT_FALSE(piece_name(buffer, std::string(8190, 'a').c_str(), 1));
}

TEST(finish_output_file, raw_piece_is_left_as_written)
{
    converter_parameters p;
    FILE *f = tmpfile();
    ASSERT_TRUE(f);
    // The duplicate keeps the unnamed temporary file reachable once finish_output_file has closed
    // f.
    int fd = dup(fileno(f));
    fputs("0123456789", f);
    // The frame count of 1 does not match the ten bytes written, and for raw output it must leave
    // no trace in the file.
    finish_output_file(&p, f, 1);
    FILE *again = fdopen(fd, "rb");
    EXPECT_EQ(read_all(again), "0123456789");
    fclose(again);
}

TEST(finish_output_file, wav_piece_gets_its_final_header)
{
    converter_parameters p;
    p.output_format = output_wav;
    p.output_rate = 8000;
    FILE *f = tmpfile();
    ASSERT_TRUE(f);
    int fd = dup(fileno(f));
    write_wav_header(&p, f, unknown_frames);
    // Eight bytes are two frames, so the final header has data size 8, RIFF size 44 and 8000 * 4 =
    // 32000 bytes per second. The bytes after the header must survive its rewriting.
    fputs("abcdefgh", f);
    finish_output_file(&p, f, 2);
    FILE *again = fdopen(fd, "rb");
    EXPECT_EQ(read_all(again), expected_header(44, 8000, 32000, 8) + "abcdefgh");
    fclose(again);
}

TEST(finish_output_file, unseekable_wav_piece_keeps_its_provisional_header)
{
    converter_parameters p;
    p.output_format = output_wav;
    // A pipe cannot be sought, and its buffer takes the 44 header bytes without a reader running
    // at the same time.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE *w = fdopen(fds[1], "wb");
    write_wav_header(&p, w, unknown_frames);
    testing::internal::CaptureStderr();
    finish_output_file(&p, w, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: Can't seek output to fix wave header.");
    FILE *r = fdopen(fds[0], "rb");
    std::string got;
    int c;
    // This loop ends only because finish_output_file closed the write end; were it still open, the
    // read would wait forever.
    while ((c = fgetc(r)) != EOF)
        got += (char)c;
    fclose(r);
    EXPECT_EQ(got, expected_header(0xFFFFFFFF, 44100, 176400, 0xFFFFFFFF));
}
