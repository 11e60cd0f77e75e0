// The two options every program of the suite knows as its first argument:
// --help (or -h) prints the usage on standard output and --version the program's
// name and the suite's version; both end with status 0. Further on in the
// command line they are what any other argument there is (a file name, or
// an unknown option), so that no name a program used to take changes its
// meaning.
#pragma once

// When the first argument is exactly "--help" (or "-h") or "--version", prints the
// usage (`usage` is a printf format whose one %s is the program as it was
// started) or "<name> (<suite>) <version>\n" on standard output and ends
// the run; otherwise returns.
void answer_standard_option(int argc, char **argv, const char *name, const char *usage);

// Names a wrong count of arguments on standard error, the line before the
// usage: "Error: Expected <expected> arguments, got <n>.\n", where n is
// the count after the program name.
void report_argument_count(int argc, const char *expected);

// Ends a run whose result went to standard output: status 0, or the
// message and status 1 when it could not all be written.
[[noreturn]] void exit_after_standard_output();
