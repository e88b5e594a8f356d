#pragma once
// A pragma for GCC alone. A few statements trip GCC's flow warnings
// (-Wstringop-overflow, -Warray-bounds, -Wrestrict, -Wmaybe-uninitialized)
// where the code is sound; they are silenced at that statement with
//   QUARVEL_GCC_PRAGMA(GCC diagnostic push)
//   QUARVEL_GCC_PRAGMA(GCC diagnostic ignored "-Wrestrict")
//   ...the statement...
//   QUARVEL_GCC_PRAGMA(GCC diagnostic pop)
// and the reason beside it. Clang does not know those warning names and would
// warn about the pragma itself, so it sees nothing.
#if defined(__GNUC__) && !defined(__clang__)
#define QUARVEL_GCC_PRAGMA(text) _Pragma(#text)
#else
#define QUARVEL_GCC_PRAGMA(text)
#endif
