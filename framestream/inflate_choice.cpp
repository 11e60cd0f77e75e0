/*
 * Turns the environment's choice into one answer, kept in a function-local static that is
 * initialised once even between threads.
 */
#include "framestream/inflate_choice.h"

#include <cstdlib>
#include <cstring>

bool inflate_choice_is_isal(const char *text)
{
    return !text || !*text || std::strcmp(text, "isal") == 0;
}

bool inflate_uses_isal()
{
    static const bool isal = inflate_choice_is_isal(std::getenv("MEDIADUMP_INFLATE"));
    return isal;
}
