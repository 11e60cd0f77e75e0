/*
 * Stops the program before any work when descriptor 1 is closed, read-only or the input file
 * itself.
 */
#include "common/standard_output.h"

#include "common/report.h"
#include "common/same_file.h"

#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

void refuse_unusable_standard_output()
{
    int flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (flags < 0)
        report_fatal("Error: Standard output is closed.\n");
    // The access mode is a field to mask and compare, since O_RDONLY is zero on common systems and
    // cannot be tested as a bit.
    if ((flags & O_ACCMODE) == O_RDONLY)
        report_fatal("Error: Standard output is not open for writing.\n");
}

void refuse_standard_output_onto_input(const char *input_name)
{
    const bool onto_input = std::strcmp(input_name, "-") == 0 ? is_same_file(STDOUT_FILENO, stdin)
                                                              : is_same_file(input_name, stdout);
    if (onto_input)
        report_fatal("Error: Standard output is the input file.\n");
}
