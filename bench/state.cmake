quarvel_add_bench(NAME state_bench SOURCES state_bench.cpp)
