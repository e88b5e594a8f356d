#pragma once

// QUARVEL_INSTRUMENTED: this build carries the address sanitizer's checks.
// GCC says so with a macro, clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define QUARVEL_INSTRUMENTED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARVEL_INSTRUMENTED 1
#endif
#endif
