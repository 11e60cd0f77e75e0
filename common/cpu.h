// Which vector paths this process may take: the one switch for every
// program, test and benchmark. Every vector path has a plain path beside it
// that gives the same bytes, so the answer changes only the speed.
//
// The answer is what the processor offers, narrowed once, at the first
// question, by the environment variable MEDIADUMP_CPU: "plain" allows no
// vector path; unset, empty or "native" allows all the processor has; any
// other value is taken as "plain". A build without vector paths
// (SUITE_PORTABLE, or a target that is not x86) always answers plain.
// Tests and benchmarks may narrow it further, or widen it back to what the
// processor offers, with cpu_limit().
#pragma once

// Ordered from narrowest to widest.
enum class cpu_level { plain = 0, avx2 = 1 };

// The widest path this process may take now.
cpu_level cpu_best();

inline bool cpu_allows(cpu_level level)
{
    return level <= cpu_best();
}

// Allows at most `level` from now on (never more than the processor and
// the environment allow) and returns the limit that held before.
cpu_level cpu_limit(cpu_level level);

// The widest path the processor and the environment allow, whatever the
// current limit: what cpu_limit() can widen back to.
cpu_level cpu_ceiling();
