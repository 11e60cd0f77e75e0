// The unsigned numbers of the frame programs' command lines and frame lists.
#pragma once
#include <cstdint>

// An unsigned decimal number (leading white space and one sign allowed; '-'
// negates in 32 bits; beyond 32 bits gives 4294967295). Valid when it is not
// 0 and the first character after the digits is the end of the text or
// `terminator`; otherwise reports "Invalid <what>: '<text>'" and ends the
// process. Terminator '\0' allows only the end of the text.
uint32_t read_number(const char *text, const char *what, char terminator);
