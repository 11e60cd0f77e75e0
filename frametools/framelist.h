// The frame list: which destination frames are written.
#pragma once
#include <cstdint>

struct framelist_range {
    uint32_t start;  // first destination frame number, at least 1
    uint32_t end;    // last one; 0: the range never ends
    framelist_range *next;
};

// Entries separated by ',': a number, "a-b", or (last entry only) "a-".
// Null for a null or empty text. The chain is one block: free it with
// framelist_free. Bad entries end the process with "Invalid %s: '%s'\n" or
// "Bad framelist range %lu-%lu!\n"; of several bad entries the last one
// is reported.
framelist_range *parse_framelist(const char *text);
void framelist_free(framelist_range *list);

// "1-": every destination frame. Lives until the process ends.
const framelist_range *default_framelist();

// Whether destination frame n is written. Asked for n = 1, 2, 3, ... in
// turn; moves `cursor` along the list as ranges are left.
bool framelist_selects(const framelist_range *&cursor, uint64_t n);
