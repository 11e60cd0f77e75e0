#include "audio/input_buffer.h"

#include "audio/record_reader.h"
#include "common/report.h"

#include <cstring>

input_refill refill_input(unsigned char *data, size_t begin, size_t held, FILE *input)
{
    memmove(data, data + begin, held);
    size_t want = input_buffer_size - held;
    size_t got = fread(data + held, 1, want, input);
    // A short read is the end of the dump, unless it was an error: that
    // must not pass for a complete conversion.
    if (got < want && ferror(input))
        report_fatal("Error: Can't read input file.\n");
    return {held + got, got < want};
}

void record_reader::refill()
{
    size_t begin = (size_t)(cur - data);
    input_refill r = refill_input(data, begin, held - begin, input);
    held = r.held;
    at_end = r.at_end;
    cur = data;
    if (!at_end)
        guard = data + held - input_refill_level;
    else
        guard = data + (held >= event_bytes ? held - (event_bytes - 1) : 0);
}
