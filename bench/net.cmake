quarvel_add_bench(NAME net_bench SOURCES net_bench.cpp)
