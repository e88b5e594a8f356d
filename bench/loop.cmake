# Whole frames of the main loop's normal path: the game frame with its hooks,
# the sound queued to a device stream and the drawing pass, on a software
# renderer with SDL's dummy drivers.
if(TARGET quarvel_frontend)
    quarvel_guest_program_now(NAME loop_busy_bench CPU m68k
        SOURCE "${CMAKE_SOURCE_DIR}/tests/guest/machine_busy.s" OUTPUT _loop_busy_bin)
    quarvel_guest_program_now(NAME loop_sound_z80_bench CPU z80
        SOURCE "${CMAKE_SOURCE_DIR}/tests/guest/machine_sound.z80" OUTPUT _loop_sound_z80_bin)
    quarvel_embed_files(loop_bench_data
        kLoopBusy "${_loop_busy_bin}"
        kLoopSoundZ80 "${_loop_sound_z80_bin}")
    quarvel_add_bench(NAME loop_bench SOURCES loop_bench.cpp ../tests/support/rom_image.cpp
        LIBS loop_bench_data quarvel_frontend)
endif()
