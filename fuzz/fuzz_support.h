// What every fuzz target shares: errors that unwind back to the entry
// instead of ending the process, a file name the programs can open for a
// block of bytes, and small readers of the bytes that steer a run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// For the targets' own reference code: its branches are no coverage of
// the code under test and only slow the fuzzer down.
#define FUZZ_REFERENCE __attribute__((no_sanitize("coverage")))

// Thrown by the error hooks: the process would have ended with status 1.
struct fuzz_error {};

[[noreturn]] inline void fuzz_throw()
{
    throw fuzz_error();
}

// Stops the run when a property of the result does not hold: a finding.
// The message goes where the sanitizers report, which stays open when the
// fuzzer silences the target's own standard error (-close_fd_mask).
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition))                                                                          \
            fuzz_fail(__FILE__, __LINE__, #condition);                                             \
    } while (0)

[[noreturn]] void fuzz_fail(const char *file, int line, const char *what);

// Takes bytes from the front of the input; 0 once it is used up.
struct fuzz_bytes {
    const uint8_t *data;
    size_t size;

    uint8_t u8()
    {
        if (size == 0)
            return 0;
        size--;
        return *data++;
    }
    // Big-endian; the reads are sequenced, first byte first.
    uint32_t u16()
    {
        uint32_t high = u8();
        return high << 8 | u8();
    }
    uint32_t u32()
    {
        uint32_t high = u16();
        return high << 16 | u16();
    }
};

// Blocks that a failed call leaves behind. An error ends the program
// without freeing anything; here the run goes on, so they are freed by
// hand. fuzz_track_start() begins watching the heap (fuzz_track_pause()
// and fuzz_track_resume() leave out the target's own allocations); after a
// fuzz_error, and after closing whatever the call handed out,
// fuzz_track_release() frees every block made while watching that is still
// there. Watching ends with it, or with fuzz_track_stop().
void fuzz_track_start();
void fuzz_track_pause();
void fuzz_track_resume();
void fuzz_track_stop();
void fuzz_track_release();

// A file of exactly these bytes, in memory, under a name fopen can open:
// the same name for the whole run, its contents replaced every time.
const char *fuzz_file(const void *data, size_t size);
