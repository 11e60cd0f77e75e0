// pixvert end to end: fixture streams in, exact output bytes, standard
// output, standard error and exit status out.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

#include "frametools/resize.h"
#include "tests/support/address_space_limit.h"
#include "tests/support/frame_stream_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

// Starts the pixvert program on generated streams and compares the file it writes, the lines it
// prints, its error text and its exit status with exact expected values. The expected file is put
// together from the same source frames: rgbx for frames already at the output size, resized for
// scaled ones, blank for instants before the first frame. pixvert_run holds a temporary folder
// with the input stream and the output path, and builds the command line from them. The later
// tests cover refused arguments, unusable files and a stream cut short, including what must be
// left on disk.
const std::string help_text = "Read stream from <in> and dump the raw RGBx output to <out>. The\n"
                              "dumped frames are scaled to be <width>x<height> and frame is read\n"
                              "every <framegap> ns. If <frames> is given, it lists frames to\n"
                              "include, in form '1,6,62-122,244-'. If not specified, default is\n"
                              "'1-' (dump every frame). Frame numbers are 1-based.\n"
                              "<algo> gives the algorithm used. Following are supported:\n"
                              "average: Weighted average of covering pixels\n"
                              "lanczos1: Lanczos with alpha = 1\n"
                              "lanczos2: Lanczos with alpha = 2\n"
                              "lanczos3: Lanczos with alpha = 3\n"
                              "lanczos4: Lanczos with alpha = 4\n"
                              "lanczos5: Lanczos with alpha = 5\n";

// A frame as pixvert writes it at its own size: red, green, blue, 0.
std::string rgbx(const test_frame &f)
{
    // Pixels are 0x00RRGGBB, so the shifts pick the bytes in file order whatever the machine's
    // byte order: 0x00123456 becomes 12 34 56 00.
    std::string s;
    for (uint32_t p : f.pixels)
        s += {char(p >> 16), char(p >> 8), char(p), 0};
    return s;
}

// The cast comes first so that the product is computed as size_t, not in 32 bits. A blank 3x2
// frame is 24 zero bytes.
std::string blank(uint32_t w, uint32_t h)
{
    return std::string(size_t(w) * h * 4, '\0');
}

// Calls the library's own resize_frame with a fresh state for each frame. A test built on it shows
// that the program passes on the resizer's bytes, whatever it scaled before; it does not judge the
// filter itself.
std::string resized(const test_frame &f, uint32_t W, uint32_t H, uint32_t algorithm)
{
    std::string s(size_t(W) * H * 4, '\0');
    resize_state state;
    resize_frame(state, reinterpret_cast<uint8_t *>(s.data()), W, H, f.pixels.data(), f.width,
                 f.height, algorithm);
    resize_state_release(state);
    return s;
}

// n counts the frames written, and timeseq is the stamp of the source frame shown, not the instant
// it is shown at: with a gap of 10, a frame stamped 5 and shown at instant 10 gives "Destination
// frame 1: Timeseq=5."
std::string line(int n, uint64_t timeseq)
{
    return "Destination frame " + std::to_string(n) + ": Timeseq=" + std::to_string(timeseq) +
           ".\n";
}

std::string blank_line(int n)
{
    return "Destination frame " + std::to_string(n) + ": Blank.\n";
}

// dir must stay declared before in and out: members are initialized in declaration order, and both
// paths are made by calling dir.file.
struct pixvert_run {
    temp_dir dir;
    std::string in = dir.file("in.reel");
    std::string out = dir.file("out.rgbx");

    explicit pixvert_run(const std::vector<test_frame> &frames)
    {
        frame_stream_builder b;
        for (const test_frame &f : frames)
            b.frame(f);
        // Without frames the input is a file of zero bytes, not the builder's output for an empty
        // stream.
        write_file(in, frames.empty() ? std::string() : b.file());
    }
    // Passes the arguments unchanged, without adding in and out, so a test can give a wrong count
    // or other paths.
    program_result run(const std::vector<std::string> &args)
    {
        return run_program(PIXVERT_PATH, args);
    }
    // pixvert <in> <out> algo W H gap [list]
    program_result run(const std::string &algo, uint32_t W, uint32_t H, uint32_t gap,
                       const char *list = nullptr)
    {
        std::vector<std::string> a = {
            in, out, algo, std::to_string(W), std::to_string(H), std::to_string(gap)};
        // A null list leaves the argument out, so pixvert uses its default of every frame. An
        // empty string is still passed as a seventh argument and selects nothing.
        if (list)
            a.push_back(list);
        return run(a);
    }
};

TEST(pixvert, the_clock_repeats_drops_and_blanks_frames)
{
    const test_frame f0 = random_frame(0, 3, 2, 1), f5 = random_frame(5, 3, 2, 2),
                     f25 = random_frame(25, 3, 2, 3), f26 = random_frame(26, 3, 2, 4),
                     f40 = random_frame(40, 3, 2, 5), f35 = random_frame(35, 3, 2, 6),
                     f20 = random_frame(20, 3, 2, 7), f100 = random_frame(100, 3, 2, 8);
    struct clock_case {
        const char *name;
        std::vector<test_frame> frames;
        const char *list;
        std::string out, bytes;
    };
    // With a gap of 10, destination frame n belongs to instant 10*n and shows the last source
    // frame stamped at or before it. In the first case instants 10 and 20 show stamp 5, 30 shows
    // 26 (25 is dropped) and 40 shows 40. A list picks by n, but the printed numbers count only
    // what is written: list "6" picks instant 60, which shows stamp 40 and is printed as frame 1.
    const clock_case cases[] = {
        {"0 5 25 26 40",
         {f0, f5, f25, f26, f40},
         nullptr,
         line(1, 5) + line(2, 5) + line(3, 26) + line(4, 40),
         rgbx(f5) + rgbx(f5) + rgbx(f26) + rgbx(f40)},
        {"one frame at 35",
         {f35},
         nullptr,
         blank_line(1) + blank_line(2) + blank_line(3) + line(4, 35),
         blank(3, 2) + blank(3, 2) + blank(3, 2) + rgbx(f35)},
        {"exactly at 20",
         {f20, f100},
         "1-3,10",
         blank_line(1) + line(2, 20) + line(3, 20) + line(4, 100),
         blank(3, 2) + rgbx(f20) + rgbx(f20) + rgbx(f100)},
        {"the list 6 numbers its frame 1",
         {f0, f5, f25, f26, f40, f100},
         "6",
         line(1, 40),
         rgbx(f40)},
        {"1-3,5",
         {f0, f5, f25, f26, f40, f100},
         "1-3,5",
         line(1, 5) + line(2, 5) + line(3, 26) + line(4, 40),
         rgbx(f5) + rgbx(f5) + rgbx(f26) + rgbx(f40)},
        {"an empty list writes nothing", {f0, f5, f25}, "", "", ""},
        {"an empty stream writes nothing", {}, nullptr, "", ""},
    };
    for (const clock_case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so no output of an earlier case can be compared by
        // accident.
        pixvert_run p(c.frames);
        program_result r = p.run("average", 3, 2, 10, c.list);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.out);
        // Comparing inside EXPECT_TRUE keeps a failure from printing the raw frame bytes.
        EXPECT_TRUE(read_file(p.out) == c.bytes);
    }
}

// A rate gives the same run as its gap in nanoseconds.
TEST(pixvert, a_frame_gap_as_a_rate)
{
    pixvert_run p({random_frame(0, 3, 2, 1), random_frame(25000000, 3, 2, 2),
                   random_frame(70000000, 3, 2, 3)});
    program_result by_gap = p.run("average", 3, 2, 10000000);
    ASSERT_EQ(by_gap.status, 0);
    const std::string bytes = read_file(p.out);
    program_result by_rate = p.run({p.in, p.out, "average", "3", "2", "100fps"});
    EXPECT_EQ(by_rate.status, 0);
    EXPECT_EQ(by_rate.out, by_gap.out);
    EXPECT_TRUE(read_file(p.out) == bytes);
}

// Whatever the first frame can be refused for is found before the output
// is created or emptied, also where blank frames would come first.
TEST(pixvert, a_first_frame_it_refuses_leaves_the_output_as_it_was)
{
    const std::string refusal = "Error: Conversion would require 512 coefficients, but only up to "
                                "256 coefficients are supported.";
    // Alone at 0 or after blank frames, or after a frame that it supersedes
    // before any destination frame shows that one.
    const std::vector<std::vector<test_frame>> streams = {
        {random_frame(0, 4092, 1, 1)},
        {random_frame(1000, 4092, 1, 1)},
        {random_frame(0, 8, 8, 2), random_frame(50, 4092, 1, 1)},
    };
    for (const std::vector<test_frame> &frames : streams) {
        SCOPED_TRACE(frames.size());
        pixvert_run p(frames);
        write_file(p.out, "precious\n");
        program_result r = p.run("average", 8, 8, 100);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, refusal);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(p.out), "precious\n");
    }
    // An output size past the address space, the same.
    pixvert_run p({random_frame(0, 2, 2, 1)});
    write_file(p.out, "precious\n");
    program_result r = p.run("average", 4294967295u, 4294967295u, 10);
    EXPECT_EQ(r.err, "Out of memory!\n");
    EXPECT_EQ(read_file(p.out), "precious\n");
}

// The block that blank and resized frames are made in is found missing
// before the output is created or emptied: an output frame of 1.6 GB under
// an address-space limit of 1 GB, a resized frame first or blank frames.
TEST(pixvert, an_output_frame_larger_than_memory_leaves_the_output_as_it_was)
{
#if !ADDRESS_SPACE_LIMIT_WORKS
    GTEST_SKIP() << "the sanitizer's or the emulator's own mappings exceed the limit";
#endif
    for (uint64_t first : {0, 1000}) {
        SCOPED_TRACE(first);
        pixvert_run p({random_frame(first, 2, 2, 1)});
        write_file(p.out, "precious\n");
        program_result r = run_program(
            "/bin/sh",
            {"-c", "ulimit -v 1000000 && exec \"$0\" \"$1\" \"$2\" average 20000 20000 100",
             PIXVERT_PATH, p.in, p.out});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Out of memory!\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(p.out), "precious\n");
    }
}

// A frame that no destination frame shows is never resized, so nothing it
// could be refused for stops the run: superseded before the first instant,
// left out by the frame list, or left out with only blank frames written;
// and an output size that could not be met refuses nothing when no frame
// is written.
TEST(pixvert, a_frame_never_shown_is_not_checked)
{
    const test_frame wide = random_frame(0, 4092, 1, 1), late_wide = random_frame(1000, 4092, 1, 1),
                     same = random_frame(0, 8, 8, 2), later = random_frame(150, 8, 8, 3);
    struct unshown_case {
        const char *name;
        std::vector<test_frame> frames;
        uint32_t side;
        const char *list;
        std::string out, bytes;
    };
    const unshown_case cases[] = {
        {"superseded at its instant", {wide, same}, 8, nullptr, line(1, 0), rgbx(same)},
        {"left out by the list", {wide, later}, 8, "2-", line(1, 150), rgbx(later)},
        {"blank frames alone",
         {late_wide},
         8,
         "1-3",
         blank_line(1) + blank_line(2) + blank_line(3),
         blank(8, 8) + blank(8, 8) + blank(8, 8)},
        {"no frame written", {same}, 4294967295u, "5-", "", ""},
    };
    for (const unshown_case &c : cases) {
        SCOPED_TRACE(c.name);
        pixvert_run p(c.frames);
        program_result r = p.run("average", c.side, c.side, 100, c.list);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(read_file(p.out) == c.bytes);
    }
}

TEST(pixvert, resized_frames_are_the_resizer_bytes)
{
    // Sizes change inside the stream; frames already at the size are copied.
    const test_frame a = random_frame(5, 7, 5, 11), b = random_frame(15, 4, 3, 12),
                     c = random_frame(25, 7, 5, 13), d = random_frame(35, 5, 4, 14);
    // Names in capitals are here because pixvert must match algorithm names without regard to
    // case.
    for (const char *algo : {"average", "lanczos3", "LANCZOS3", "Average", "lanczos5"}) {
        SCOPED_TRACE(algo);
        // The last character gives the algorithm number, with 0 for average. This holds only for
        // the names in the loop: adding lanczos2 would need a branch of its own.
        const uint32_t number = std::string(algo).back() == '3'   ? 3
                                : std::string(algo).back() == '5' ? 5
                                                                  : 0;
        // Stamps 5, 15, 25 and 35 put one new frame in front of each of the instants 10, 20, 30
        // and 40, so every frame is written exactly once. The size goes from 7x5 to 4x3 and back
        // before d, which already has the output size.
        pixvert_run p({a, b, c, d});
        program_result r = p.run(algo, 5, 4, 10);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, line(1, 5) + line(2, 15) + line(3, 25) + line(4, 35));
        EXPECT_TRUE(read_file(p.out) == resized(a, 5, 4, number) + resized(b, 5, 4, number) +
                                            resized(c, 5, 4, number) + rgbx(d));
    }
}

TEST(pixvert, equal_size_frames_are_written_red_green_blue_0)
{
    pixvert_run p({test_frame{7, 2, 1, {0x00123456, 0x00FF0080}}});
    program_result r = p.run("lanczos2", 2, 1, 10);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, line(1, 7));
    // The explicit length 8 is needed because the literal holds zero bytes; without it the string
    // would end after the first three.
    EXPECT_EQ(read_file(p.out), std::string("\x12\x34\x56\0\xFF\x00\x80\0", 8));

    // A frame of many rows, its bytes made piece by piece as the reader
    // inflated it, the last piece short.
    const test_frame tall = random_frame(3, 300, 500, 9);
    pixvert_run q({tall});
    r = q.run("average", 300, 500, 10);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, line(1, 3));
    EXPECT_TRUE(read_file(q.out) == rgbx(tall));
}

TEST(pixvert, a_frame_size_beyond_the_address_space_is_refused)
{
    pixvert_run p({random_frame(0, 2, 2, 1)});
    // The pixel count, (2^32-1)^2, still fits in 64 bits, but four bytes for each pixel make
    // nearly 2^66. The size check therefore has to cover the last multiplication too.
    program_result r = p.run("average", 4294967295u, 4294967295u, 10);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Out of memory!\n");
    EXPECT_EQ(r.out, "");
}

TEST(pixvert, argument_errors)
{
    struct arg_case {
        const char *name;
        std::vector<std::string> args;  // after <in> <out>
        std::string err;
    };
    const arg_case cases[] = {
        {"width 640x", {"average", "640x", "480", "10"}, "Invalid width: '640x'\n"},
        {"width 0", {"average", "0", "480", "10"}, "Invalid width: '0'\n"},
        {"width empty", {"average", "", "480", "10"}, "Invalid width: ''\n"},
        {"height", {"average", "640", "-0", "10"}, "Invalid height: '-0'\n"},
        {"framegap", {"average", "640", "480", "1e6"}, "Invalid framegap: '1e6'\n"},
        {"rate 0", {"average", "640", "480", "0fps"}, "Invalid framegap: '0fps'\n"},
        {"rate over 0", {"average", "640", "480", "60/0fps"}, "Invalid framegap: '60/0fps'\n"},
        {"rate without a number", {"average", "640", "480", "fps"}, "Invalid framegap: 'fps'\n"},
        {"rate with a blank", {"average", "640", "480", "60 fps"}, "Invalid framegap: '60 fps'\n"},
        {"rate with a sign", {"average", "640", "480", "+60fps"}, "Invalid framegap: '+60fps'\n"},
        {"rate with a point",
         {"average", "640", "480", "29.97fps"},
         "Invalid framegap: '29.97fps'\n"},
        {"rate past 32 bits",
         {"average", "640", "480", "4294967296fps"},
         "Invalid framegap: '4294967296fps'\n"},
        {"rate too high for a nanosecond",
         {"average", "640", "480", "2000000001fps"},
         "Invalid framegap: '2000000001fps'\n"},
        {"rate in other words", {"average", "640", "480", "60fp"}, "Invalid framegap: '60fp'\n"},
        {"width before algorithm", {"lanczos6", "x", "480", "10"}, "Invalid width: 'x'\n"},
        {"lanczos6",
         {"lanczos6", "640", "480", "10"},
         "Error: Unknown resize algorithm 'lanczos6'\n"},
        {"lanczos", {"lanczos", "640", "480", "10"}, "Error: Unknown resize algorithm 'lanczos'\n"},
        {"list 0", {"average", "640", "480", "10", "0"}, "Invalid framelist entry: '0'\n"},
        {"list x", {"average", "640", "480", "10", "x"}, "Invalid framelist entry: 'x'\n"},
        {"list 1,,5", {"average", "640", "480", "10", "1,,5"}, "Invalid framelist entry: ',5'\n"},
        {"list 5-,7", {"average", "640", "480", "10", "5-,7"}, "Invalid framelist end: ',7'\n"},
        {"list 5-3", {"average", "640", "480", "10", "5-3"}, "Bad framelist range 5-3!\n"},
    };
    for (const arg_case &c : cases) {
        SCOPED_TRACE(c.name);
        pixvert_run p({random_frame(0, 2, 2, 1)});
        std::vector<std::string> args = {p.in, p.out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        program_result r = p.run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(file_exists(p.out))
            << "the arguments are checked before the output is created";
    }
}

TEST(pixvert, wrong_argument_count_prints_the_help)
{
    pixvert_run p({random_frame(0, 2, 2, 1)});
    const std::vector<std::string> five = {p.in, p.out, "average", "2", "2"};
    const std::vector<std::string> eight = {p.in, p.out, "average", "2", "2", "10", "1-", "x"};
    for (const auto &args : {five, eight, std::vector<std::string>{}}) {
        program_result r = p.run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Error: Expected 6 or 7 arguments, got " + std::to_string(args.size()) +
                             ".\n" + "usage: " + std::string(PIXVERT_PATH) +
                             " <in> <out> <algo> <width> <height> <framegap> [<frames>]\n" +
                             help_text);
        EXPECT_FALSE(file_exists(p.out));
    }
}

TEST(pixvert, files_that_cannot_be_used)
{
    pixvert_run p({random_frame(0, 2, 2, 1)});
    const std::string original = read_file(p.in);

    program_result r = p.run({p.dir.file("missing.reel"), p.out, "average", "2", "2", "10"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fis_open: Can't open input file " + p.dir.file("missing.reel") + ".\n");
    EXPECT_FALSE(file_exists(p.out));

    r = p.run({p.in, p.dir.file("no/such/folder.rgbx"), "average", "2", "2", "10"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Can't open " + p.dir.file("no/such/folder.rgbx") + "\n");

    // The input itself, by its name or through a hard link, is refused
    // before anything is opened for writing.
    ASSERT_EQ(link(p.in.c_str(), p.dir.file("link.reel").c_str()), 0);
    for (const std::string &out : {p.in, p.dir.file("link.reel")}) {
        r = p.run({p.in, out, "average", "2", "2", "10"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error: Output '" + out + "' is the input file.\n");
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(read_file(p.in) == original);
    }
    // Standard output appended to the input, named or read as standard
    // input, where the frames or the progress lines would go: nothing is
    // written into it.
    for (const char *args : {"\"$0\" -", "- - <\"$0\"", "\"$0\" \"$2\"", "- \"$2\" <\"$0\""}) {
        SCOPED_TRACE(args);
        r = run_program("/bin/sh",
                        {"-c", std::string("exec \"$1\" ") + args + " average 2 2 10 >>\"$0\"",
                         p.in, PIXVERT_PATH, p.out});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error: Standard output is the input file.\n");
        EXPECT_TRUE(read_file(p.in) == original);
        EXPECT_FALSE(file_exists(p.out));
    }

    // A full device: large frames fail on the write, small ones on the close.
    if (access("/dev/full", W_OK) == 0) {
        r = p.run({p.in, "/dev/full", "average", "4096", "1", "10"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Can't write frame to output file!\n");
        EXPECT_EQ(r.out, line(1, 0));
        r = p.run({p.in, "/dev/full", "average", "2", "2", "10"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Can't close output file!\n");
    }
}

TEST(pixvert, a_damaged_stream_keeps_what_was_written)
{
    temp_dir dir;
    const test_frame a = random_frame(0, 4, 4, 1), b = random_frame(20, 4, 4, 2);
    frame_stream_builder builder;
    builder.frame(a).frame(b).frame(random_frame(40, 32, 32, 3));
    const std::string file = builder.file();
    // Drops 40 bytes from the end. The last frame has 1024 random pixels and takes far more than
    // that even compressed, so the cut falls behind a and b.
    write_file(dir.file("in.reel"), cut_short(file, 40));
    program_result r = run_program(
        PIXVERT_PATH, {dir.file("in.reel"), dir.file("out.rgbx"), "average", "4", "4", "10"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err, "") << "the reader reports the cut";
    // Frame 20 was held when the cut was met: only instant 10 had passed.
    EXPECT_EQ(r.out, line(1, 0));
    // Reading b writes a for instant 10. Instants 20 and 30 would show b, but they are only
    // written once the frame at 40 has been read, which fails here.
    EXPECT_TRUE(read_file(dir.file("out.rgbx")) == rgbx(a));
}

// A file size limit caps a run whose time stamps ask for more: the output
// is cut at the limit, by SIGXFSZ, or, with that signal ignored, by the
// failed write and its message.
TEST(pixvert, a_file_size_limit_cuts_the_output)
{
    pixvert_run p({random_frame(0, 64, 64, 1), random_frame(10, 64, 64, 2)});
    const std::vector<std::string> args = {p.in, p.out, "average", "64", "64", "1"};
    std::vector<std::string> shell_args = {"-c", "", PIXVERT_PATH};
    shell_args.insert(shell_args.end(), args.begin(), args.end());
    // ulimit -f counts 512-byte blocks in a POSIX sh.
    shell_args[1] = "ulimit -f 8 && exec \"$0\" \"$@\"";
    program_result r = run_program("/bin/sh", shell_args);
    EXPECT_EQ(r.status, 128 + SIGXFSZ);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(p.out).size(), 4096u);

    shell_args[1] = "trap '' XFSZ && ulimit -f 8 && exec \"$0\" \"$@\"";
    r = run_program("/bin/sh", shell_args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Can't write frame to output file!\n");
    EXPECT_EQ(read_file(p.out).size(), 4096u);
}

}  // namespace
