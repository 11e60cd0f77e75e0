// Dumps for the cycle tests, made with the dump builder (in a file of
// their own: the builder's names meet the engine's in one file).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Event records with these deltas, repeated to `count` records, and
// samples that change every record.
std::string repeated_deltas(const std::vector<uint32_t> &deltas, size_t count);

// `count` records of a recorder at `rate` on the exact nanosecond clock,
// with `shift(i)` ns added to record i's time.
std::string recorder_dump(uint64_t rate, uint64_t count, int64_t (*shift)(uint64_t i));
