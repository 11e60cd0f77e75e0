// The engine's input buffer: 8192 bytes, refilled whenever 4095 unconsumed
// bytes or fewer are held, by one read of what is free behind them. The
// engine consumes records by moving a cursor. The buffer is a window that
// slides along a larger space: when it is refilled, it starts at the
// unconsumed bytes, which are moved down to the front of the space only
// when the window would run past its end.
#pragma once
#include <cstddef>
#include <cstdio>

enum : size_t { input_buffer_size = 8192, input_refill_level = 4095 };
enum : size_t { input_space_size = 8 * input_buffer_size };

struct input_refill {
    size_t held;  // bytes now in the window, from its front
    bool at_end;  // the read came back short: nothing more is to be read
};

// Reads input_buffer_size - held bytes behind the `held` bytes at
// `window`, which has room for input_buffer_size. A read error ends the
// process.
input_refill refill_input(unsigned char *window, size_t held, FILE *input);
