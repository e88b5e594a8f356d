quarvel_add_bench(NAME backdrop_bench SOURCES backdrop_bench.cpp)
