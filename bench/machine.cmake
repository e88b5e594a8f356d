# The busy guest image of the machine tests, assembled at configure time so
# that the benchmark builds without the test tree.
quarvel_guest_program_now(NAME machine_busy_bench CPU m68k
    SOURCE "${CMAKE_SOURCE_DIR}/tests/guest/machine_busy.s" OUTPUT _machine_busy_bin)
quarvel_guest_program_now(NAME machine_sound_z80_bench CPU z80
    SOURCE "${CMAKE_SOURCE_DIR}/tests/guest/machine_sound.z80" OUTPUT _machine_sound_z80_bin)
quarvel_embed_files(machine_bench_data
    kMachineBusy "${_machine_busy_bin}"
    kMachineSoundZ80 "${_machine_sound_z80_bin}")
quarvel_add_bench(NAME machine_bench SOURCES machine_bench.cpp ../tests/support/rom_image.cpp
    LIBS machine_bench_data)
