# One correcting tick of the netplay adapter on the demo image.
quarvel_add_bench(NAME machine_game_bench SOURCES machine_game_bench.cpp)
target_compile_definitions(machine_game_bench PRIVATE
    "QUARVEL_BENCH_DEMO_ROM=\"${QUARVEL_DEMO_IMAGE}\"")
