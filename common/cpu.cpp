/*
 * Keeps two levels: a ceiling computed once, as the lower of the processor's and the
 * environment's, and a current limit that starts there and that cpu_limit moves.
 */
#include "common/cpu.h"

#include <cstdlib>
#include <cstring>

static cpu_level processor_level()
{
#if SUITE_X86_PATHS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return cpu_level::avx2;
#endif
    return cpu_level::plain;
}

static cpu_level environment_level()
{
    const char *text = std::getenv("MEDIADUMP_CPU");
    // avx2 is the top level, so the minimum taken in cpu_ceiling leaves the processor's answer as
    // it is.
    if (!text || !*text || std::strcmp(text, "native") == 0)
        return cpu_level::avx2;
    return cpu_level::plain;
}

cpu_level cpu_ceiling()
{
    static const cpu_level ceiling = [] {
        cpu_level p = processor_level(), e = environment_level();
        return p < e ? p : e;
    }();
    return ceiling;
}

static cpu_level &current()
{
    static cpu_level level = cpu_ceiling();
    return level;
}

cpu_level cpu_best()
{
    return current();
}

cpu_level cpu_limit(cpu_level level)
{
    cpu_level before = current();
    current() = level < cpu_ceiling() ? level : cpu_ceiling();
    return before;
}
