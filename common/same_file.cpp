#include "common/same_file.h"

#include <sys/stat.h>

// Only regular files can be truncated by opening them for writing; a device
// such as /dev/null may well be both input and output.
static bool same_inode(const struct stat &a, const struct stat &b)
{
    return S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool is_same_file(const char *name, FILE *input)
{
    struct stat out, in;
    if (!input || stat(name, &out) != 0 || fstat(fileno(input), &in) != 0)
        return false;
    return same_inode(out, in);
}

bool is_same_file(int fd, FILE *input)
{
    struct stat out, in;
    if (!input || fstat(fd, &out) != 0 || fstat(fileno(input), &in) != 0)
        return false;
    return same_inode(out, in);
}

bool is_same_file(const char *name, const char *other)
{
    struct stat a, b;
    if (stat(name, &a) != 0 || stat(other, &b) != 0)
        return false;
    return same_inode(a, b);
}

bool is_same_stream(const char *name, int fd)
{
    struct stat a, b;
    if (stat(name, &a) != 0 || fstat(fd, &b) != 0)
        return false;
    const bool kind = S_ISREG(a.st_mode) || S_ISFIFO(a.st_mode) || S_ISSOCK(a.st_mode);
    return kind && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
