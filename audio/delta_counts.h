// How often each delta of a dump's event records occurs, counted exactly in
// a table of bounded size: once it holds delta_counts_limit distinct
// deltas, a delta not in it yet is only counted as left out, so a dump of
// random bytes cannot take more memory than the limit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum : size_t { delta_counts_limit = 1 << 20, delta_counts_listed = 5 };

struct delta_count {
    uint32_t delta;
    uint64_t count;  // 0: an empty place of the table
};

struct delta_counts {
    std::vector<delta_count> table = std::vector<delta_count>(1024);  // a power of two
    size_t distinct = 0;                                              // deltas in the table
    uint64_t left_out = 0;  // records whose delta found the table full
};

void count_delta(delta_counts &c, uint32_t delta);

// The delta_counts_listed deltas counted most often (fewer if fewer were
// seen), the most frequent first; of equal counts the smaller delta first.
std::vector<delta_count> most_frequent_deltas(const delta_counts &c);
