#include "audio/input_buffer.h"

#include "audio/record_reader.h"
#include "common/report.h"

#include <cstring>

input_refill refill_input(unsigned char *window, size_t held, FILE *input)
{
    size_t want = input_buffer_size - held;
    size_t got = fread(window + held, 1, want, input);
    // A short read is the end of the dump, unless it was an error: that
    // must not pass for a complete conversion.
    if (got < want && ferror(input))
        report_fatal("Error: Can't read input file.\n");
    return {held + got, got < want};
}

void record_reader::refill()
{
    size_t begin = (size_t)(cur - data), unconsumed = held - begin;
    if (begin + input_buffer_size > input_space_size) {
        memmove(data, cur, unconsumed);
        begin = 0;
    }
    unsigned char *window = data + begin;
    input_refill r = refill_input(window, unconsumed, input);
    held = begin + r.held;
    at_end = r.at_end;
    cur = window;
    if (!at_end)
        guard = window + r.held - input_refill_level;
    else
        guard = window + (r.held >= event_bytes ? r.held - (event_bytes - 1) : 0);
}
