// The engine's input buffer: 8192 bytes, refilled whenever 4095 unconsumed
// bytes or fewer are held, by one read of what is free behind them. The
// engine consumes records by moving a cursor; the bytes left are moved down
// to the front only when the buffer is refilled.
#pragma once
#include <cstddef>
#include <cstdio>

enum : size_t { input_buffer_size = 8192, input_refill_level = 4095 };

struct input_refill {
    size_t held;  // bytes now in the buffer, from its front
    bool at_end;  // the read came back short: nothing more is to be read
};

// Moves the `held` bytes at data + begin to the front and reads
// input_buffer_size - held bytes behind them. A read error ends the process.
input_refill refill_input(unsigned char *data, size_t begin, size_t held, FILE *input);
