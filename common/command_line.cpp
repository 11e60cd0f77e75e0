/*
 * Matches the first argument against the standard options and, once one has printed, ends the run
 * through the checked flush at the bottom.
 */
#include "common/command_line.h"

#include "common/report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void answer_standard_option(int argc, char **argv, const char *name, const char *usage)
{
    if (argc < 2 || !argv[1])
        return;
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)
        std::printf(usage, argv[0]);
    else if (std::strcmp(argv[1], "--version") == 0)
        std::printf("%s (%s) %s\n", name, SUITE_PROJECT, SUITE_VERSION);
    else
        return;
    exit_after_standard_output();
}

void report_argument_count(int argc, const char *expected)
{
    // An argc of 0, without even a program name, prints 0 rather than -1.
    std::fprintf(stderr, "Error: Expected %s arguments, got %d.\n", expected,
                 argc > 0 ? argc - 1 : 0);
}

void exit_after_standard_output()
{
    // The flush only tells of bytes still buffered; ferror also catches an earlier write that
    // failed.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        report_fatal("Can't write to standard output!\n");
    std::exit(0);
}
