// The example generators take file names only: an argument that starts
// with '-' (--help, say) is refused with the usage, never taken as the name
// of the file to write. A file whose name starts with '-' is given as ./-x.
#pragma once
#include <cstdio>

// True, after the message and the usage on standard error, when an
// argument is an option; `usage` is a printf format whose %s is argv[0].
inline bool refuse_options(int argc, char **argv, const char *usage)
{
    for (int i = 1; i < argc; i++) {
        if (argv[i][0] == '-') {
            std::fprintf(stderr, "Error: Unknown option '%s'.\n", argv[i]);
            std::fprintf(stderr, usage, argv[0]);
            return true;
        }
    }
    return false;
}
