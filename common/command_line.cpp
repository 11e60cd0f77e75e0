#include "common/command_line.h"

#include "common/report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

standard_option find_standard_option(int argc, char **argv)
{
    if (argc < 2 || !argv[1])
        return standard_option::none;
    if (std::strcmp(argv[1], "--help") == 0)
        return standard_option::help;
    if (std::strcmp(argv[1], "--version") == 0)
        return standard_option::version;
    return standard_option::none;
}

void print_version(const char *program)
{
    std::printf("%s (%s) %s\n", program, SUITE_PROJECT, SUITE_VERSION);
}

void exit_after_standard_output()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        report_fatal("Can't write to standard output!\n");
    std::exit(0);
}
