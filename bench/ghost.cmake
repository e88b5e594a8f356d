quarvel_add_bench(NAME ghost_bench SOURCES ghost_bench.cpp)
