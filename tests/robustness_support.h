// What the fault and size tests need beside run_program: the peak memory of
// a run, and whether this build can afford the largest cases.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

struct measured_run {
    program_result result;
    long peak_kib = 0;  // the largest resident set the program had, in KiB
};

// Runs `path` like run_program (standard input from /dev/null) and also
// reports its peak resident memory, through robustness_peak.
measured_run run_measured(const std::string &path, const std::vector<std::string> &args);

// Built with AddressSanitizer, which keeps a shadow of every block: the
// programs' memory and speed are not theirs then.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized_build = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized_build = true;
#else
constexpr bool sanitized_build = false;
#endif
#else
constexpr bool sanitized_build = false;
#endif

// A cross build, whose programs run through an emulator: the peak memory of
// a run is then the emulator's, which maps and tracks the program's memory
// itself.
constexpr bool emulated_build = SUITE_EMULATED;
constexpr const char *emulated_peak = "peak memory under an emulator is the emulator's";

// MemAvailable of /proc/meminfo in bytes; 0 where it cannot be read.
uint64_t available_memory();
