/*
 * Picks the stream a dump is read from and probes it once before the real reading starts.
 */
#include "audio/dump_input.h"

#include "audio/output_pieces.h"
#include "common/report.h"

#include <cstring>

bool is_standard_input(const char *name)
{
    return std::strcmp(name, "-") == 0;
}

FILE *open_dump(const char *name)
{
    FILE *input = is_standard_input(name) ? stdin : fopen(name, "rb");
    if (!input)
        report_fatal("Error: Can't open input '%s'.\n", name);
    return input;
}

void prepare_dump(FILE *input)
{
    static char buffer[stream_buffer_size];
    // Must come before any other operation on the stream, which keeps using the static buffer
    // after this returns.
    setvbuf(input, buffer, _IOFBF, sizeof buffer);
    int first = getc(input);
    if (first == EOF && ferror(input))
        report_fatal("Error: Can't read input file.\n");
    if (first != EOF)
        ungetc(first, input);
}
