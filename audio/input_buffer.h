// The engine's input buffer: 8192 bytes, refilled whenever 4095 unconsumed
// bytes or fewer are held, by one read of what is free behind them. Records
// are consumed by moving a cursor; the bytes left are moved down to the
// front only when the buffer is refilled.
#pragma once
#include <cstddef>
#include <cstdio>

enum : size_t { input_buffer_size = 8192, input_refill_level = 4095 };

struct input_buffer {
    unsigned char data[input_buffer_size];
    size_t begin = 0;     // first unconsumed byte
    size_t end = 0;       // one past the last byte read
    bool at_end = false;  // a read came back short: nothing more is read

    size_t held() const { return end - begin; }
    const unsigned char *next() const { return data + begin; }
    void consume(size_t bytes) { begin += bytes; }
};

// Reads when the buffer asks for it. A read error ends the process.
void refill(input_buffer &buffer, FILE *input);
