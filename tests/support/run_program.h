// Runs a built program the way a user would and captures what it did.
#pragma once
#include <string>
#include <vector>

struct program_result {
    int status = -1;  // exit status; 128 + signal number if it was killed
    std::string out;  // everything written to standard output
    std::string err;  // everything written to standard error
};

// Runs `path` with `args` (argv[1] onwards), standard input from /dev/null,
// in the working directory `cwd` (empty: the current one).
program_result run_program(const std::string &path, const std::vector<std::string> &args,
                           const std::string &cwd = "");

// Whole-file helpers for fixtures and results.
std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);
bool file_exists(const std::string &path);
