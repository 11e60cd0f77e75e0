// robustness_peak <file> <program> [<arguments>...]: runs the program and
// writes its peak resident memory in KiB into <file>; ends with the
// program's exit status (128 + the signal number if it was killed).
//
// The program is started from this small process rather than from the
// test: a child's peak includes the memory of the process it was forked
// from, and a test holds its fixtures.
#include <cerrno>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <file> <program> [<arguments>...]\n", argv[0]);
        return 125;
    }
    pid_t pid = fork();
    if (pid < 0)
        return 125;
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    FILE *f = std::fopen(argv[1], "w");
    if (!f || std::fprintf(f, "%ld\n", usage.ru_maxrss) < 0 || std::fclose(f) != 0)
        return 125;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
