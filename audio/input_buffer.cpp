#include "audio/input_buffer.h"

#include "audio/die.h"

#include <cstring>

void refill(input_buffer &buffer, FILE *input)
{
    if (buffer.at_end || buffer.held() > input_refill_level)
        return;
    size_t held = buffer.held();
    memmove(buffer.data, buffer.data + buffer.begin, held);
    buffer.begin = 0;
    size_t want = input_buffer_size - held;
    size_t got = fread(buffer.data + held, 1, want, input);
    buffer.end = held + got;
    if (got < want) {
        buffer.at_end = true;
        // A short read is the end of the dump, unless it was an error:
        // that must not pass for a complete conversion.
        if (ferror(input))
            die("Error: Can't read input file.\n");
    }
}
