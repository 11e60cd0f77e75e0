// Which inflate the frame reader takes. By default ISA-L's, where the
// stream allows; the reader hands out the same frames and messages either
// way, so the answer changes only the speed.
//
// The answer is given once, at the first question, by the environment
// variable MEDIADUMP_INFLATE: "zlib" makes the reader inflate with zlib
// alone; unset, empty or "isal" lets it take ISA-L; any other value is
// taken as "zlib".
#pragma once

// What the value of MEDIADUMP_INFLATE (null when unset) chooses: true for
// ISA-L.
bool inflate_choice_is_isal(const char *text);

// Whether this process inflates with ISA-L.
bool inflate_uses_isal();
