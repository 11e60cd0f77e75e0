#include "fuzz/fuzz_support.h"

#include <sanitizer/allocator_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

void fuzz_fail(const char *file, int line, const char *what)
{
    char message[1024];
    std::snprintf(message, sizeof message, "%s:%d: check failed: %s", file, line, what);
    __sanitizer_report_error_summary(message);
    std::abort();
}

const char *fuzz_file(const void *data, size_t size)
{
    static int fd = -1;
    static char name[64];
    if (fd < 0) {
        fd = memfd_create("fuzz-input", 0);
        if (fd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
    }
    if (ftruncate(fd, 0) != 0 || (size > 0 && pwrite(fd, data, size, 0) != (ssize_t)size)) {
        std::perror("fuzz_file");
        std::abort();
    }
    return name;
}

// The blocks made while watching and not yet freed: few are alive at a
// time, so a small table is enough; the hooks must not allocate.
static const volatile void *live[256];
static size_t live_count;
static bool watching, hooks_installed, overflowed;

static void on_malloc(const volatile void *block, size_t)
{
    if (!watching)
        return;
    if (live_count < sizeof live / sizeof live[0])
        live[live_count++] = block;
    else
        overflowed = true;
}

static void on_free(const volatile void *block)
{
    for (size_t i = 0; i < live_count; i++)
        if (live[i] == block) {
            live[i] = live[--live_count];
            break;
        }
}

void fuzz_track_start()
{
    if (!hooks_installed) {
        __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
        hooks_installed = true;
    }
    live_count = 0;
    watching = true;
}

void fuzz_track_pause()
{
    watching = false;
}

void fuzz_track_resume()
{
    watching = true;
}

void fuzz_track_stop()
{
    watching = false;
    live_count = 0;
}

void fuzz_track_release()
{
    watching = false;
    // A copy: the compiler may take it that free changes none of our
    // variables, while the hook changes the table.
    const volatile void *left[sizeof live / sizeof live[0]];
    const size_t count = live_count;
    for (size_t i = 0; i < count; i++)
        left[i] = live[i];
    for (size_t i = 0; i < count; i++)
        std::free(const_cast<void *>(left[i]));
    live_count = 0;
    if (overflowed)
        fuzz_fail(__FILE__, __LINE__, "more blocks left than the table holds");
}
