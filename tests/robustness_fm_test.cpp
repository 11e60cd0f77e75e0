// sonvert on an FM dump of random register writes over ten minutes of
// output: it finishes, writes exactly the frames the clock gives, and two
// runs give the same bytes and messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/dump_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

// A small fixed generator: the dump is the same on every machine.
struct lcg {
    uint64_t state;
    uint32_t next()
    {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return uint32_t(state >> 33);
    }
};

const uint64_t ten_minutes = 600000000000;

// Register writes at random indexes and values, a third of them to the
// registers that start notes; now and then OPL3 mode, four-operator pairs,
// rhythm, a chip reset, a volume change or an unknown command; pauses of
// up to 6 s, some only reachable through advance records. The last record
// lies at exactly ten minutes.
std::string random_fm_dump(uint64_t seed)
{
    lcg g{seed};
    dump_builder d;
    uint64_t t = 0;
    for (;;) {
        uint32_t pause = g.next() % 100;
        t += pause < 60   ? 0
             : pause < 97 ? g.next() % 50000000
                          : 4000000000u + g.next() % 2000000000;
        if (t >= ten_minutes)
            break;
        uint32_t kind = g.next() % 1000;
        uint16_t bank = uint16_t(g.next() & 0x100);
        if (kind < 5)
            d.fm_at(t, 0x0200, 0);  // chip reset
        else if (kind < 20)
            d.fm_at(t, uint16_t(0x0800 | (g.next() & 0xF7FF)), uint16_t(g.next()));
        else if (kind < 25)
            d.fm_at(t, uint16_t(0x0201 + g.next() % 0x5FF), uint16_t(g.next()));
        else if (kind < 40)
            d.reg_at(t, uint16_t(0x104 + g.next() % 2), uint8_t(g.next()));
        else if (kind < 60)
            d.reg_at(t, 0xBD, uint8_t(g.next()));
        else if (kind < 400)
            d.reg_at(t, uint16_t(bank | (0xB0 + g.next() % 9)), uint8_t(0x20 | g.next()));
        else
            d.reg_at(t, uint16_t(g.next() % 0x200), uint8_t(g.next()));
    }
    d.reg_at(ten_minutes, 0xB0, 0);
    return d.bytes;
}

}  // namespace

TEST(robustness_fm, ten_minutes_of_random_register_writes)
{
    temp_dir dir;
    const std::string dump = random_fm_dump(20240601);
    write_file(dir.file("in.dump"), dump);
    // 2000 frames a second keep the runs to about a second each (the chip
    // costs most where notes keep restarting their attack); the clock and
    // the chip work alike at any rate.
    const uint32_t rate = 2000;
    program_result first, second;
    for (program_result *r : {&first, &second}) {
        const std::string out = dir.file(r == &first ? "first.raw" : "second.raw");
        *r = run_program(SONVERT_PATH,
                         {"--input-file=" + dir.file("in.dump"), "--input-format=fm",
                          "--output-file=" + out, "--output-rate=" + std::to_string(rate)});
        r->out = read_file(out);  // the output in place of the empty standard output
    }
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(second.status, 0);
    // The last record lies on frame 600 * rate: that is the final frame.
    EXPECT_EQ(first.out.size(), 4 * (600 * uint64_t(rate) + 1));
    EXPECT_TRUE(first.out == second.out) << "two runs differ";
    EXPECT_EQ(first.err, second.err);
    EXPECT_NE(first.err.find("Warning: Ignored unknown FM command: "), std::string::npos);
    EXPECT_NE(first.err.find("Note: Volume now "), std::string::npos);
    const std::string end = " samples clipped by filtering / amplification.\n";
    EXPECT_EQ(first.err.compare(first.err.size() - end.size(), end.size(), end), 0);

    // Sound, not silence: most frames are not zero.
    size_t silent = 0;
    for (size_t i = 0; i < first.out.size(); i += 4)
        silent += first.out.compare(i, 4, std::string(4, '\0')) == 0;
    EXPECT_LT(silent, first.out.size() / 8);
}
