// The example generators refuse options: --help and the like give the
// usage and status 1, and no file of that name is written.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

TEST(examples, generators_refuse_options)
{
    temp_dir dir;
    const std::pair<const char *, const char *> programs[] = {
        {MAKE_PCM_DEMO_PATH, " <file>\n"},
        {MAKE_FM_DEMO_PATH, " <output dump>\n"},
        {MAKE_FRAMES_DEMO_PATH, " <out.rgbx> [<width> <height> <frames>]\n"},
    };
    for (const auto &[path, usage] : programs) {
        for (const char *option : {"--help", "-h", "-"}) {
            SCOPED_TRACE(std::string(path) + " " + option);
            program_result r = run_program(path, {option}, dir.path);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, std::string("Error: Unknown option '") + option + "'.\n" +
                                 "usage: " + path + usage);
            EXPECT_FALSE(file_exists(dir.file(option)));
        }
        // A name that only looks like an option is given with its folder.
        program_result r = run_program(path, {"./-x"}, dir.path);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(file_exists(dir.file("-x")));
    }
}
