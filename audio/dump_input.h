// Opening an audio dump for reading: the one way sonvert and sonscan take
// their input, so that both read the same bytes and fail with the same
// messages.
#pragma once
#include <cstdio>

// The input name "-": the dump is read from standard input.
bool is_standard_input(const char *name);

// Opens the dump `name` ("-": standard input) for reading as raw bytes;
// ends the process with "Error: Can't open input '<name>'." if it cannot.
FILE *open_dump(const char *name);

// Before the first read of `input`: gives it a large buffer and reads its
// first byte (put back for the reader), so that an input that cannot be
// read at all (a folder) ends the process with "Error: Can't read input
// file." before anything is written.
void prepare_dump(FILE *input);
