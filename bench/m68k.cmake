quarvel_add_bench(NAME m68k_bench SOURCES m68k_bench.cpp)
