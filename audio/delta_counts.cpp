/*
 * Tallies deltas in a hash table and ranks them in one pass over it; slot_of gives either a
 * delta's place or the empty one it would take.
 */
#include "audio/delta_counts.h"

#include <algorithm>

// Open addressing with linear probing; the table is kept at most half full.
static size_t slot_of(const std::vector<delta_count> &table, uint32_t delta)
{
    // Works as a modulo only for a power of two, which doubling in grow keeps.
    size_t mask = table.size() - 1;
    size_t i = (size_t)((delta * 0x9E3779B1u) >> 7) & mask;
    // Ends because at least half the places are empty.
    while (table[i].count != 0 && table[i].delta != delta)
        i = (i + 1) & mask;
    return i;
}

static void grow(delta_counts &c)
{
    // Places depend on the table size, so entries are inserted anew.
    std::vector<delta_count> bigger(2 * c.table.size());
    for (const delta_count &d : c.table)
        if (d.count != 0)
            bigger[slot_of(bigger, d.delta)] = d;
    c.table.swap(bigger);
}

void count_delta(delta_counts &c, uint32_t delta)
{
    size_t i = slot_of(c.table, delta);
    if (c.table[i].count != 0) {
        c.table[i].count++;
        return;
    }
    if (c.distinct == delta_counts_limit) {
        c.left_out++;
        return;
    }
    c.table[i] = {delta, 1};
    // The 513th delta doubles 1024 places to 2048.
    if (++c.distinct * 2 > c.table.size())
        grow(c);
}

std::vector<delta_count> most_frequent_deltas(const delta_counts &c)
{
    auto before = [](const delta_count &a, const delta_count &b) {
        return a.count != b.count ? a.count > b.count : a.delta < b.delta;
    };
    std::vector<delta_count> best;
    for (const delta_count &d : c.table) {
        if (d.count == 0)
            continue;
        // Keeps the short list sorted, dropping its last beyond the limit.
        best.insert(std::upper_bound(best.begin(), best.end(), d, before), d);
        if (best.size() > delta_counts_listed)
            best.pop_back();
    }
    return best;
}
