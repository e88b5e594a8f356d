quarvel_add_bench(NAME net_bench SOURCES net_bench.cpp)
quarvel_add_bench(NAME rollback_bench SOURCES rollback_bench.cpp)
