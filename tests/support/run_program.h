// Runs a built program the way a user would and captures what it did.
#pragma once
#include <string>
#include <vector>

struct program_result {
    int status = -1;          // exit status; 128 + signal number if it was killed
    std::string out;          // everything written to standard output
    std::string err;          // everything written to standard error
    long out_pipe_size = -1;  // the buffer of the pipe standard output went
                              // to, once the program had ended (Linux)
};

// What the program's standard input and output are.
enum class output_kind {
    captured,   // a pipe that run_program reads into `out`
    closed,     // no descriptor 1 at all
    read_only,  // descriptor 1 open on /dev/null for reading only
};
struct program_io {
    std::string input = "/dev/null";  // the file standard input reads
    output_kind output = output_kind::captured;
};

// Runs `path` with `args` (argv[1] onwards), standard input from /dev/null,
// in the working directory `cwd` (empty: the current one).
program_result run_program(const std::string &path, const std::vector<std::string> &args,
                           const std::string &cwd = "");
program_result run_program(const std::string &path, const std::vector<std::string> &args,
                           const program_io &io);

// The arguments `args` as one line, each followed by a space: the label a
// table-driven test puts on the checks of each case.
std::string args_line(const std::vector<std::string> &args);

// Whole-file helpers for fixtures and results.
std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);
bool file_exists(const std::string &path);
