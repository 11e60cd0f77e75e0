// Times commands, interleaved, and prints for each the best of <runs> runs:
// processor time (user + system) and wall-clock time, in seconds. Standard
// output and standard error of the commands go to /dev/null.
//   time_best <runs> <program> [<args>...] [-- <program> [<args>...]]...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

static double seconds(const timeval &t)
{
    return (double)t.tv_sec + (double)t.tv_usec / 1e6;
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s <runs> <program> [<args>...] [-- <program> [<args>...]]...\n",
                     argv[0]);
        return 1;
    }
    int runs = std::atoi(argv[1]);
    // Starts with one empty command, so back() is valid before the first argument is stored.
    std::vector<std::vector<char *>> commands(1);
    for (int i = 2; i < argc; i++) {
        if (std::strcmp(argv[i], "--") == 0) {
            // execv needs a null pointer after the last argument; the final command gets its own
            // after the loop.
            commands.back().push_back(nullptr);
            commands.emplace_back();
        } else {
            commands.back().push_back(argv[i]);
        }
    }
    commands.back().push_back(nullptr);
    std::vector<double> best_cpu(commands.size(), 1e30), best_wall(commands.size(), 1e30);
    for (int r = 0; r < runs; r++) {
        // Each round runs every command once, so a slow change in the machine's load falls on all
        // of them alike.
        for (size_t c = 0; c < commands.size(); c++) {
            auto start = std::chrono::steady_clock::now();
            pid_t pid = fork();
            if (pid == 0) {
                int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                dup2(null, 2);
                execv(commands[c][0], commands[c].data());
                // Reached only when execv fails, which includes a bare program name, as execv
                // doesn't search PATH. _exit leaves the stdio buffers copied from the parent
                // unflushed.
                _exit(127);
            }
            int status = 0;
            struct rusage use {};
            // wait4 reports the usage of this one child, where RUSAGE_CHILDREN would add up all
            // children so far.
            wait4(pid, &status, 0, &use);
            double wall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                std::fprintf(stderr, "time_best: %s failed\n", commands[c][0]);
                return 1;
            }
            double cpu = seconds(use.ru_utime) + seconds(use.ru_stime);
            // The two minima are kept apart, so a printed pair may come from different runs.
            if (cpu < best_cpu[c])
                best_cpu[c] = cpu;
            if (wall < best_wall[c])
                best_wall[c] = wall;
        }
    }
    for (size_t c = 0; c < commands.size(); c++)
        std::printf("%.4f %.4f\n", best_cpu[c], best_wall[c]);
    return 0;
}
