// The built sonscan program: the listing of fixture dumps, each format read
// as itself and as the other, random bytes, standard input, and the
// messages and statuses it shares with sonvert; and the bounded count of
// deltas behind the listing.
#include "audio/delta_counts.h"
#include "audio/dump_summary.h"
#include "tests/support/dump_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

const std::string usage_text =
    std::string("usage: ") + SONSCAN_PATH +
    " <dump> [--input-format=<format>] [--records]\n"
    "List the records of the audio dump <dump> ('-' for standard input) and sum them up.\n"
    "\t--input-format=<format>: read the dump as pcm (default) or fm, as sonvert does\n"
    "\t--records: print one line for every record before the summary\n";

// Two samples 22676 ns apart, an advance record, a sample 5 ns after it,
// and the first 3 bytes of another record.
std::string pcm_dump()
{
    return dump_builder()
        .pcm(0, 1000, -1000)
        .pcm(22676, -5, 7)
        .advance()
        .pcm(5, 3, 3)
        .truncated(3, 1, 2, 3)
        .bytes;
}

// A chip reset, two register writes (one with a high byte in its argument),
// a volume change and a command that is not known.
std::string fm_dump()
{
    return dump_builder()
        .chip_reset(0)
        .fm(1000, 0x0B0, 0x7F31)
        .reg(0, 0x1A0, 0x44)
        .volume(500, 255, 128)
        .fm(500, 0x0201, 0x1234)
        .bytes;
}

// The same pseudo-random bytes on every run.
std::string random_bytes(size_t n)
{
    std::string s;
    uint32_t x = 12345;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        s += (char)(x >> 24);
    }
    return s;
}

struct fixture {
    temp_dir dir;
    fixture()
    {
        write_file(dir.file("pcm.dump"), pcm_dump());
        write_file(dir.file("fm.dump"), fm_dump());
        write_file(dir.file("empty.dump"), "");
        write_file(dir.file("random.dump"), random_bytes(1024));
    }
    program_result run(const std::vector<std::string> &args)
    {
        return run_program(SONSCAN_PATH, args, dir.path);
    }
};

const std::string pcm_summary =
    "Input format: pcm\n"
    "Bytes: 31\n"
    "Event records: 3\n"
    "Advance records: 1\n"
    "First record: 0 ns (0.000000000 s)\n"
    "Last record: 4294989976 ns (4.294989976 s)\n"
    "Duration: 4294989976 ns (4.294989976 s)\n"
    "Largest gap: 4294967300 ns, before record #4 at 4294989976 ns\n"
    "Distinct deltas: 3\n"
    "Delta 0 ns: 1 of 3 event records, at the time of the record before\n"
    "Delta 5 ns: 1 of 3 event records, 200000000.000 per second\n"
    "Delta 22676 ns: 1 of 3 event records, 44099.488 per second\n"
    "Rate of these deltas: 88179.534 per second\n"
    "Mean rate of events: 0.466 per second\n";

const std::string pcm_records = "Record #1: time = 0, delta = 0, left = 1000, right = -1000.\n"
                                "Record #2: time = 22676, delta = 22676, left = -5, right = 7.\n"
                                "Record #3: time = 4294989971, advance.\n"
                                "Record #4: time = 4294989976, delta = 5, left = 3, right = 3.\n";

const std::string fm_head = "Bytes: 40\n"
                            "Event records: 5\n"
                            "Advance records: 0\n"
                            "First record: 0 ns (0.000000000 s)\n"
                            "Last record: 2000 ns (0.000002000 s)\n"
                            "Duration: 2000 ns (0.000002000 s)\n"
                            "Largest gap: 1000 ns, before record #2 at 1000 ns\n"
                            "Distinct deltas: 3\n"
                            "Delta 0 ns: 2 of 5 event records, at the time of the record before\n"
                            "Delta 500 ns: 2 of 5 event records, 2000000.000 per second\n"
                            "Delta 1000 ns: 1 of 5 event records, 1000000.000 per second\n"
                            "Rate of these deltas: 1500000.000 per second\n"
                            "Mean rate of events: 2000000.000 per second\n";

const std::string fm_records = "Record #1: time = 0, delta = 0, chip reset.\n"
                               "Record #2: time = 1000, delta = 1000, register 0B0 = 31.\n"
                               "Record #3: time = 1000, delta = 0, register 1A0 = 44.\n"
                               "Record #4: time = 1500, delta = 500, volume 1.000000:0.501961.\n"
                               "Record #5: time = 2000, delta = 500, unknown command 0201/1234.\n";

}  // namespace

// Each dump read as itself and as the other format: the same record
// layout, the words taken as samples or as commands.
TEST(sonscan, listings)
{
    const std::string none = "Partial record at the end: none\n";
    struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"pcm.dump"},
         pcm_summary + "Left samples: -5 to 1000\nRight samples: -1000 to 7\n" +
             "Partial record at the end: 3 bytes, ignored\n"},
        {{"--records", "pcm.dump"},
         pcm_records + pcm_summary + "Left samples: -5 to 1000\nRight samples: -1000 to 7\n" +
             "Partial record at the end: 3 bytes, ignored\n"},
        // 1000 is 0x03E8, above the registers without bit 11; -1000 (0xFC18)
        // has bit 11 set.
        {{"pcm.dump", "--input-format=fm", "--records"},
         "Record #1: time = 0, delta = 0, unknown command 03E8/FC18.\n"
         "Record #2: time = 22676, delta = 22676, volume 8.011765:0.027451.\n"
         "Record #3: time = 4294989971, advance.\n"
         "Record #4: time = 4294989976, delta = 5, register 003 = 03.\n" +
             std::string("Input format: fm\n") + pcm_summary.substr(pcm_summary.find('\n') + 1) +
             "Register writes: 1\nChip resets: 0\nVolume changes: 1\nUnknown commands: 1\n" +
             "Partial record at the end: 3 bytes, ignored\n"},
        {{"--input-format=fm", "fm.dump", "--records"},
         fm_records + "Input format: fm\n" + fm_head +
             "Register writes: 2\nChip resets: 1\nVolume changes: 1\nUnknown commands: 1\n" + none},
        // The commands 0x0200, 0x00B0, 0x01A0, 0x08FF and 0x0201 as left
        // samples, the arguments 0, 0x7F31, 0x0044, 0x0880 and 0x1234 as right.
        {{"fm.dump"},
         "Input format: pcm\n" + fm_head +
             "Left samples: 176 to 2303\nRight samples: 0 to 32561\n" + none},
        {{"empty.dump", "--input-format=pcm"},
         "Input format: pcm\nBytes: 0\nEvent records: 0\nAdvance records: 0\n"
         "First record: none\nLast record: none\nDuration: 0 ns (0.000000000 s)\n"
         "Largest gap: none\nDistinct deltas: 0\nLeft samples: none\nRight samples: none\n" +
             none},
    };
    fixture fx;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        program_result r = fx.run(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.out);
    }
}

// Random bytes are listed like any dump, and their times show what they
// are: a kilobyte of them spans minutes, with gaps of seconds between
// records and hardly a delta twice.
TEST(sonscan, random_bytes)
{
    fixture fx;
    const std::string bytes = random_bytes(1024);
    // The records as sonvert reads them: an advance record only while 8
    // bytes are left.
    uint64_t time = 0, events = 0, advances = 0;
    size_t at = 0;
    for (; bytes.size() - at >= 8;) {
        uint32_t delta = 0;
        for (int i = 0; i < 4; i++)
            delta = delta << 8 | (unsigned char)bytes[at + i];
        time += delta;
        bool advance = delta == 0xFFFFFFFF;
        (advance ? advances : events)++;
        at += advance ? 4 : 8;
    }
    for (const char *format : {"--input-format=pcm", "--input-format=fm"}) {
        program_result r = fx.run({"random.dump", format});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("Event records: " + std::to_string(events) + "\n"), std::string::npos);
        EXPECT_NE(r.out.find("Advance records: " + std::to_string(advances) + "\n"),
                  std::string::npos);
        EXPECT_NE(r.out.find("Duration: " + std::to_string(time) + " ns"), std::string::npos);
        EXPECT_NE(r.out.find("Distinct deltas: " + std::to_string(events) + "\n"),
                  std::string::npos);
        EXPECT_GT(time, 100000000000u);
    }
}

// "-" reads standard input, from a file or a pipe.
TEST(sonscan, standard_input)
{
    fixture fx;
    const std::string expected = fx.run({"fm.dump", "--input-format=fm"}).out;
    for (std::string command : {"exec \"$0\" - --input-format=fm <fm.dump",
                                "cat fm.dump | exec \"$0\" --input-format=fm -"}) {
        program_result r = run_program("/bin/sh", {"-c", command, SONSCAN_PATH}, fx.dir.path);
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_EQ(r.err, "") << command;
        EXPECT_EQ(r.out, expected) << command;
    }
}

// An input sonvert cannot read fails here with sonvert's message and
// status; a wrong command line is named before the usage text.
TEST(sonscan, errors)
{
    struct {
        std::vector<std::string> args;
        std::string err;
        std::vector<std::string> sonvert_args;  // the same fault for sonvert, if it has it
    } cases[] = {
        {{"missing.dump"},
         "Error: Can't open input 'missing.dump'.\n",
         {"--input-file=missing.dump", "--output-file=out"}},
        {{"."}, "Error: Can't read input file.\n", {"--input-file=.", "--output-file=out"}},
        {{"pcm.dump", "--input-format=FM"},
         "Error: Bad input format 'FM'\n",
         {"--input-file=pcm.dump", "--input-format=FM", "--output-file=out"}},
        {{}, usage_text, {}},
        {{"--records"}, usage_text, {}},
        {{"pcm.dump", "--record"}, "Error: Unknown option '--record'.\n" + usage_text, {}},
        {{"pcm.dump", "fm.dump"}, "Error: Unexpected argument 'fm.dump'.\n" + usage_text, {}},
    };
    fixture fx;
    for (const auto &c : cases) {
        std::string line = args_line(c.args);
        program_result r = fx.run(c.args);
        EXPECT_EQ(r.status, 1) << line;
        EXPECT_EQ(r.err, c.err) << line;
        EXPECT_EQ(r.out, "") << line;
        if (c.sonvert_args.empty())
            continue;
        program_result s = run_program(SONVERT_PATH, c.sonvert_args, fx.dir.path);
        EXPECT_EQ(s.status, 1) << line;
        EXPECT_EQ(s.err, c.err) << line;
    }
}

// The listing needs a standard output open for writing: closed or open
// for reading only, it is refused before the dump is opened, and so is the
// dump itself (appended to, by name or as standard input), which the
// listing would otherwise grow while it is read; a listing that does not
// all get out (a full device) is an error too.
TEST(sonscan, standard_output_that_cannot_take_the_listing)
{
    fixture fx;
    const std::string dump = read_file(fx.dir.file("pcm.dump"));
    struct {
        std::string command, err;
    } cases[] = {
        {"pcm.dump >&-", "Error: Standard output is closed.\n"},
        {"pcm.dump 1</dev/null", "Error: Standard output is not open for writing.\n"},
        {"pcm.dump --records >>pcm.dump", "Error: Standard output is the input file.\n"},
        {"- --records <pcm.dump >>pcm.dump", "Error: Standard output is the input file.\n"},
        {"pcm.dump >/dev/full", "Can't write listing to standard output!\n"},
    };
    for (const auto &c : cases) {
        program_result r =
            run_program("/bin/sh", {"-c", "exec \"$0\" " + c.command, SONSCAN_PATH}, fx.dir.path);
        EXPECT_EQ(r.status, 1) << c.command;
        EXPECT_EQ(r.err, c.err) << c.command;
        EXPECT_TRUE(read_file(fx.dir.file("pcm.dump")) == dump) << c.command;
    }
}

// The table of deltas counts every delta exactly until it holds its limit
// of distinct ones; a delta first seen after that is counted as left out,
// while those in the table go on being counted.
TEST(sonscan, delta_counts_are_bounded)
{
    delta_counts c;
    for (uint32_t d = 0; d < delta_counts_limit + 10; d++)
        count_delta(c, d * 7);
    for (int i = 0; i < 3; i++)
        count_delta(c, 21);
    count_delta(c, 14);
    EXPECT_EQ(c.distinct, (size_t)delta_counts_limit);
    EXPECT_EQ(c.left_out, 10u);
    std::vector<delta_count> best = most_frequent_deltas(c);
    ASSERT_EQ(best.size(), (size_t)delta_counts_listed);
    EXPECT_EQ(best[0].delta, 21u);
    EXPECT_EQ(best[0].count, 4u);
    EXPECT_EQ(best[1].delta, 14u);
    EXPECT_EQ(best[1].count, 2u);
    // Of equal counts the smaller delta first.
    EXPECT_EQ(best[2].delta, 0u);
    EXPECT_EQ(best[3].delta, 7u);
    EXPECT_EQ(best[4].delta, 28u);
}

// The rate of the commonest deltas holds where a delta's count times the
// delta passes 64 bits: 2^33 records 4 s apart (2^33 * 4e9 ns).
TEST(sonscan, rate_of_deltas_past_64_bits_of_time)
{
    dump_summary s;
    s.events = uint64_t(1) << 33;
    count_delta(s.deltas, 4000000000u);
    for (delta_count &d : s.deltas.table)
        if (d.count != 0)
            d.count = s.events;
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    print_summary(s, out);
    fclose(out);
    const std::string listing(text, size);
    free(text);
    EXPECT_NE(listing.find("Rate of these deltas: 0.250 per second\n"), std::string::npos)
        << listing;
}
