#pragma once
// The table sets of the functions made from the shared CPU vectors, listed
// by the build: the 68000's one-instruction functions, one per op file plus
// the shared extra one, and the SH-2's.
#include <cstddef>

#include "runtime/recomp_dispatch.h"

namespace quarvel::testing {

struct VectorTables {
    char const* stem;  // the op file's name without ".jsonl.gz", or "extra"
    quarvel::RecompTables (*tables)();
};

extern VectorTables const kVectorTables[];
extern std::size_t const kVectorTableCount;
// The SH-2's: several op files share one image and its tables.
struct Sh2VectorTables {
    char const* stem;   // the op file's name without ".jsonl.gz"
    char const* image;  // the image its records were moved into
    quarvel::RecompTables (*tables)();
};

extern Sh2VectorTables const kSh2VectorTables[];
extern std::size_t const kSh2VectorTableCount;

}  // namespace quarvel::testing
