// The chip's noise generator: the additive lagged-Fibonacci generator that
// the GNU C library's rand() uses (31 words of state, taps 31 and 3), seeded
// as srand() seeds it. A chip's generator starts as rand() does in a
// program that never calls srand(), that is seeded with 1, so the rhythm
// section's noise is the sequence it has always been on glibc, without the
// C library's lock and whatever C library the program links.
//
// Seeding: word 0 is the seed (0 counts as 1), each next word of the first
// 31 is the one before times 16807 modulo 2^31 - 1; then the first 310
// values are thrown away. Each value: the front word grows by the rear word
// (modulo 2^32), the value is that word shifted right by one (31 bits),
// and both move on one word, round the ring of 31; the front starts three
// words ahead of the rear.
#pragma once
#include <cstdint>

struct noise_generator {
    uint32_t word[31];
    uint8_t front, rear;
};

// The next value, 0 to 2^31 - 1, as rand() gives it.
constexpr uint32_t noise_next(noise_generator &g)
{
    uint32_t v = g.word[g.front] += g.word[g.rear];
    g.front = (uint8_t)(g.front == 30 ? 0 : g.front + 1);
    g.rear = (uint8_t)(g.rear == 30 ? 0 : g.rear + 1);
    return v >> 1;
}

// The generator as srand(seed) leaves it.
constexpr noise_generator noise_seeded(uint32_t seed)
{
    noise_generator g{};
    int32_t w = seed == 0 ? 1 : (int32_t)seed;
    g.word[0] = (uint32_t)w;
    for (int i = 1; i < 31; i++) {
        // 16807 * w modulo 2^31 - 1, as Schrage's method works it out:
        // 2^31 - 1 is 127773 * 16807 + 2836.
        int32_t hi = w / 127773, lo = w % 127773;
        w = 16807 * lo - 2836 * hi;
        if (w < 0)
            w += 2147483647;
        g.word[i] = (uint32_t)w;
    }
    g.front = 3;
    g.rear = 0;
    for (int i = 0; i < 310; i++)
        noise_next(g);
    return g;
}

// The generator of a program that never seeds rand().
inline constexpr noise_generator noise_unseeded = noise_seeded(1);
