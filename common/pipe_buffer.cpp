#include "common/pipe_buffer.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

#if defined(__linux__) && defined(F_SETPIPE_SZ)
// The most the system lets an unprivileged process ask for; 0 if unknown.
static long pipe_max_size()
{
    std::FILE *f = std::fopen("/proc/sys/fs/pipe-max-size", "r");
    if (!f)
        return 0;
    long size = 0;
    if (std::fscanf(f, "%ld", &size) != 1)
        size = 0;
    std::fclose(f);
    return size;
}

void widen_pipe(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))
        return;
    long have = fcntl(fd, F_GETPIPE_SZ);
    if (have < 0)
        return;
    // Past the user's share of pipe pages the kernel refuses the size:
    // a smaller one may still pass.
    for (long want = pipe_max_size(); want > have; want /= 2)
        if (fcntl(fd, F_SETPIPE_SZ, (int)want) >= 0)
            return;
}
#else
void widen_pipe(int) {}
#endif
