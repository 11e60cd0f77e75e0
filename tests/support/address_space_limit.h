// Whether a test may run a program under a small address-space limit
// (`ulimit -v`): not under the address sanitizer or an emulator, whose own
// mappings exceed any such limit. ADDRESS_SPACE_LIMIT_WORKS is 1 or 0.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDRESS_SANITIZER 1
#endif
#endif

#if defined(ADDRESS_SANITIZER) || SUITE_EMULATED
#define ADDRESS_SPACE_LIMIT_WORKS 0
#else
#define ADDRESS_SPACE_LIMIT_WORKS 1
#endif
