/*
 * Forks and executes a program, gathers its output through two pipes and turns its end into one
 * status number, with small file helpers beside it. Both run_program overloads go through run,
 * which drains the pipes to their end before it waits for the child. Failures before the fork
 * throw, while those in the child come back as status 125 (descriptors), 126 (working directory)
 * or 127 (exec).
 */
#include "tests/support/run_program.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

static program_result run(const std::string &path, const std::vector<std::string> &args,
                          const std::string &cwd, const program_io &io)
{
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        throw std::runtime_error("pipe failed");

    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(path.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = open(io.input.c_str(), O_RDONLY);
        if (in < 0)
            _exit(125);
        dup2(in, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[1]);
        if (in > 2)
            close(in);
        // Closing 1 here drops the last write end the child holds, so the parent reads end of file
        // at once and `out` stays empty.
        if (io.output != output_kind::captured)
            close(1);
        // open returns the lowest free descriptor, which is 1 because 0 and 2 are taken.
        if (io.output == output_kind::read_only && open("/dev/null", O_RDONLY) != 1)
            _exit(125);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    // While the parent held a write end, read would never report end of file and the loop below
    // would not finish.
    close(out_pipe[1]);
    close(err_pipe[1]);

    program_result r;
    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&r.out, &r.err};
    int open_fds = 2;
    char buf[65536];
    // Both pipes are served together, since a child blocked on a full error pipe would never
    // finish its output.
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, (size_t)n);
            } else {
#ifdef F_GETPIPE_SZ
                if (i == 0)
                    r.out_pipe_size = fcntl(fds[i].fd, F_GETPIPE_SZ);
#endif
                close(fds[i].fd);
                fds[i].fd = -1;
                open_fds--;
            }
        }
    }
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    // A program killed by signal 9 gives 137, the convention shells use.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

program_result run_program(const std::string &path, const std::vector<std::string> &args,
                           const std::string &cwd)
{
    return run(path, args, cwd, program_io());
}

program_result run_program(const std::string &path, const std::vector<std::string> &args,
                           const program_io &io)
{
    return run(path, args, "", io);
}

std::string args_line(const std::vector<std::string> &args)
{
    std::string line;
    for (const std::string &a : args)
        line += a + " ";
    return line;
}

std::string read_file(const std::string &path)
{
    // A file that cannot be opened gives an empty string, just as an empty one does.
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), (std::streamsize)bytes.size());
}

bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}
