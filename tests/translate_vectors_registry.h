#pragma once
// The table sets of the one-instruction functions made from the 68000
// vectors, one per op file plus the shared extra one, listed by the build.
#include <cstddef>

#include "runtime/recomp_dispatch.h"

namespace quarvel::testing {

struct VectorTables {
    char const* stem;  // the op file's name without ".jsonl.gz", or "extra"
    quarvel::RecompTables (*tables)();
};

extern VectorTables const kVectorTables[];
extern std::size_t const kVectorTableCount;

}  // namespace quarvel::testing
