/*
 * Runs a test program through a helper that leaves its peak memory in a temporary file, and reads
 * how much memory the system has available.
 */
#include "tests/robustness_support.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "tests/support/temp_dir.h"

measured_run run_measured(const std::string &path, const std::vector<std::string> &args)
{
    temp_dir dir;
    const std::string peak = dir.file("peak");
    std::vector<std::string> all = {peak, path};
    all.insert(all.end(), args.begin(), args.end());
    measured_run m;
    m.result = run_program(ROBUSTNESS_PEAK_PATH, all);
    // A missing, empty or non-numeric file all fail here, so a lost figure cannot pass for a real
    // peak.
    if (!(std::ifstream(peak) >> m.peak_kib))
        throw std::runtime_error("robustness_peak wrote no figure");
    return m;
}

uint64_t available_memory()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    unsigned long long kib;
    while (std::getline(meminfo, line))
        if (std::sscanf(line.c_str(), "MemAvailable: %llu kB", &kib) == 1)
            return kib * 1024;
    return 0;
}
