quarvel_add_bench(NAME patches_bench SOURCES patches_bench.cpp)
