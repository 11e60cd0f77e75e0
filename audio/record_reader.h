// Reading dump records from the engine's input buffer.
#pragma once
#include "audio/input_buffer.h"
#include "common/bigendian.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum : uint32_t { advance_marker = 0xFFFFFFFF };
enum : size_t { advance_bytes = 4, event_bytes = 8 };

// The unconsumed bytes run from `cur` to data + held, within the window of
// input_buffer_size bytes that starts where `cur` stood at the last refill
// (input_buffer.h). The reader compares its cursor with a guard: before the
// end of the input it lies where 4095 bytes are left, and reaching it means
// refilling; after the end it lies where 7 bytes are left, and reaching it
// means there is no record. So every record in front of the guard lies
// whole in the buffer.
struct record_reader {
    FILE *input;
    uint64_t time = 0;  // of the last record taken
    size_t held = 0;
    bool at_end = false;
    const unsigned char *cur = data, *guard = data;
    unsigned char data[input_space_size];

    explicit record_reader(FILE *stream) : input(stream) { refill_if_low(); }
    record_reader(const record_reader &) = delete;
    record_reader &operator=(const record_reader &) = delete;

    bool have_record() const { return cur < guard; }
    // The next record's delta; only when have_record().
    uint32_t delta() const { return be32(cur); }
    // Its two words, for an event record.
    int16_t first_word() const { return (int16_t)be16(cur + 4); }
    int16_t second_word() const { return (int16_t)be16(cur + 6); }
    // Whole event records in front of the guard.
    size_t events_before_guard() const
    {
        return cur < guard ? (size_t)(guard - cur + (event_bytes - 1)) / event_bytes : 0;
    }

    // Moves past the record just looked at, refilling when the buffer runs low.
    void consume(size_t bytes)
    {
        cur += bytes;
        refill_if_low();
    }
    void refill_if_low()
    {
        if (cur >= guard && !at_end)
            refill();
    }
    // Starts the window at the unconsumed bytes and reads behind them.
    [[gnu::noinline]] void refill();
};
