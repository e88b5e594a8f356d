quarvel_add_bench(NAME netplay_bench SOURCES netplay_bench.cpp ../tests/support/net_transport.cpp)
