// Refusing, before anything is opened, a standard output that cannot take
// what a program writes there: one that is closed would be taken over by
// the next file the program opens, one open only for reading fails late.
#pragma once

// Ends the process with "Error: Standard output is closed.\n" or
// "Error: Standard output is not open for writing.\n"; otherwise returns.
void refuse_unusable_standard_output();

// Ends the process with "Error: Standard output is the input file.\n" when
// standard output is the regular file that the input named `input_name`
// ("-": standard input) reads, as when it is appended to with >>: whatever
// a program writes there (a listing, progress lines, frames) would land in
// its input and be read back.
void refuse_standard_output_onto_input(const char *input_name);
