/*
 * Builds PCM dumps in memory, from a list of deltas used cyclically or from times worked out
 * afresh for each record, so that truncated nanoseconds do not add up.
 */
#include "tests/audio_cycle_dumps.h"

#include "tests/support/dump_builder.h"

std::string repeated_deltas(const std::vector<uint32_t> &deltas, size_t count)
{
    dump_builder d;
    for (size_t i = 0; i < count; i++)
        d.pcm(deltas[i % deltas.size()], (int16_t)(i * 77), (int16_t) - (int)(i * 31));
    return d.bytes;
}

std::string recorder_dump(uint64_t rate, uint64_t count, int64_t (*shift)(uint64_t i))
{
    dump_builder d;
    for (uint64_t i = 0; i < count; i++)
        d.pcm_at((uint64_t)((int64_t)(i * 1000000000 / rate) + shift(i)), (int16_t)(i * 1013),
                 (int16_t)(i * 7));
    return d.bytes;
}
