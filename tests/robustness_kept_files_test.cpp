// Runs that fail before they can write leave every file as it was: each
// program checks its arguments and reads the start of its input before it
// creates or truncates its output. Every case runs in a folder of existing
// files, and afterwards the folder is compared with what it held, file by
// file and byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/support/dump_builder.h"
#include "tests/support/frame_stream_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

// Every entry under `root`: a file's bytes, or a mark for a folder.
std::map<std::string, std::string> snapshot(const std::string &root)
{
    std::map<std::string, std::string> entries;
    for (const auto &e : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = e.path().lexically_relative(root).string();
        entries[name] = e.is_directory() ? std::string("<folder>") : read_file(e.path().string());
    }
    return entries;
}

struct kept_case {
    const char *name;
    const char *program;
    std::vector<std::string> args;
    std::string err;
};

}  // namespace

TEST(robustness_kept_files, failing_runs_leave_every_file_as_it_was)
{
    temp_dir dir;
    frame_stream_builder stream;
    stream.frame(random_frame(0, 8, 6, 1)).frame(random_frame(16666667, 8, 6, 2));
    const std::string take = stream.file();
    write_file(dir.file("take.reel"), take);
    write_file(dir.file("keep.reel"), take);
    // An export whose first bytes happen to pass zlib's header check but
    // name no known method: read as a stream, it is refused at once.
    std::string export_bytes = std::string("\x00\x1F", 2) + std::string(4 * 64 * 48 - 2, '\x40');
    write_file(dir.file("keep.rgbx"), export_bytes);
    write_file(dir.file("src.rgbx"), std::string(4 * 256 * 192, '\x21'));
    write_file(dir.file("short.rgbx"), std::string(3000, '\x22'));
    dump_builder dump;
    dump.pcm_at(0, 100, -100).pcm_at(50000000, -200, 200);
    write_file(dir.file("in.dump"), dump.bytes);
    write_file(dir.file("keep.wav"), "RIFF and the rest of a finished piece");
    write_file(dir.file("notastream"), "plain text\n");
    ASSERT_EQ(mkdir(dir.file("somefolder").c_str(), 0700), 0);

    const std::string take_size = std::to_string(take.size());
    const kept_case cases[] = {
        // sonvert: the first piece is created by the engine, after all of this.
        {"sonvert folder input",
         SONVERT_PATH,
         {"--input-file=somefolder", "--output-file=keep.wav"},
         "Error: Can't read input file.\n"},
        {"sonvert bad rate",
         SONVERT_PATH,
         {"--input-file=in.dump", "--output-file=keep.wav", "--output-rate=44100Hz"},
         "Error: Bad rate '44100Hz'\n"},
        {"sonvert split beyond WAV",
         SONVERT_PATH,
         {"--input-file=in.dump", "--output-file=keep.wav", "--output-format=wav",
          "--output-split=1G"},
         "Error: Maximum allowed --output-split for WAV output is 500M.\n"},
        {"sonvert filter delay",
         SONVERT_PATH,
         {"--input-file=in.dump", "--output-file=keep.wav", "--output-filter=1,=/2"},
         "Error: Filter delay too large (not enough coefficients).\n"},
        {"sonvert output is the input",
         SONVERT_PATH,
         {"--input-file=in.dump", "--output-file=in.dump"},
         "Error: Output 'in.dump' is the input file.\n"},
        // pixvert
        {"pixvert algorithm typo",
         PIXVERT_PATH,
         {"take.reel", "keep.rgbx", "averag", "16", "16", "16666667"},
         "Error: Unknown resize algorithm 'averag'\n"},
        {"pixvert bad width",
         PIXVERT_PATH,
         {"take.reel", "keep.rgbx", "average", "16x", "16", "16666667"},
         "Invalid width: '16x'\n"},
        {"pixvert bad frame gap",
         PIXVERT_PATH,
         {"take.reel", "keep.rgbx", "average", "16", "16", "0"},
         "Invalid framegap: '0'\n"},
        {"pixvert bad frame list",
         PIXVERT_PATH,
         {"take.reel", "keep.rgbx", "average", "16", "16", "16666667", "5-3"},
         "Bad framelist range 5-3!\n"},
        {"pixvert not a stream",
         PIXVERT_PATH,
         {"notastream", "keep.rgbx", "average", "16", "16", "10"},
         "read_inflate: Can't uncompress data: incorrect header check\n"},
        {"pixvert input and output swapped",
         PIXVERT_PATH,
         {"keep.rgbx", "take.reel", "lanczos3", "64", "48", "40000000"},
         "read_inflate: Can't uncompress data: unknown compression method\n"},
        {"pixvert folder input",
         PIXVERT_PATH,
         {"somefolder", "keep.rgbx", "average", "16", "16", "10"},
         "read_inflate: Input file read error.\n"},
        {"pixvert output is the input",
         PIXVERT_PATH,
         {"take.reel", "take.reel", "average", "16", "16", "10"},
         "Error: Output 'take.reel' is the input file.\n"},
        // reelpack
        {"reelpack folder input",
         REELPACK_PATH,
         {"somefolder", "keep.reel", "1", "1", "1"},
         "Error: Can't read input 'somefolder'.\n"},
        {"reelpack partial frame",
         REELPACK_PATH,
         {"short.rgbx", "keep.reel", "32", "24", "1000"},
         "Error: Input 'short.rgbx' ends with a partial frame (3000 of 3072 bytes).\n"},
        {"reelpack input and output swapped",
         REELPACK_PATH,
         {"take.reel", "src.rgbx", "256", "192", "33333333"},
         "Error: Input 'take.reel' ends with a partial frame (" + take_size +
             " of 196608 bytes).\n"},
        {"reelpack bad height",
         REELPACK_PATH,
         {"src.rgbx", "keep.reel", "256", "0", "1"},
         "Invalid height: '0'\n"},
        {"reelpack output is the input",
         REELPACK_PATH,
         {"src.rgbx", "src.rgbx", "256", "192", "1"},
         "Error: Output 'src.rgbx' is the input file.\n"},
    };
    const auto before = snapshot(dir.path);
    for (const kept_case &c : cases) {
        SCOPED_TRACE(c.name);
        program_result r = run_program(c.program, c.args, dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(snapshot(dir.path) == before) << "a file was changed, created or removed";
    }
}
