# The 68000 translator: its generated code on assembled fixtures, run against
# the interpreter.
quarvel_guest_program(NAME translate_edge CPU m68k SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/translate_edge.s")
quarvel_add_test(NAME translate_edge_test SOURCES translate_edge_test.cpp LABELS translate)
quarvel_translate(TARGET translate_edge_test NAMESPACE xlate_edge
    IMAGE "${QUARVEL_GUEST_DIR}/translate_edge.bin"
    STARTS 1000 1100 1120 1200 1240 1300 1340 1400 1500 1600 1700 1780
    HOOKS 1402)

# Lockstep on random programs: the maker writes them at build time.
set(QUARVEL_LOCKSTEP_PROGRAMS 2000)
set(_lockstep_dir "${CMAKE_BINARY_DIR}/translated_code/lockstep_input")
file(MAKE_DIRECTORY "${_lockstep_dir}")
add_executable(translate_program_maker translate_program_maker.cpp)
add_custom_command(
    OUTPUT "${_lockstep_dir}/programs.txt" "${_lockstep_dir}/starts.txt" "${_lockstep_dir}/hooks.txt"
    COMMAND translate_program_maker ${QUARVEL_LOCKSTEP_PROGRAMS} "${_lockstep_dir}/programs.txt"
            "${_lockstep_dir}/starts.txt" "${_lockstep_dir}/hooks.txt"
    DEPENDS translate_program_maker COMMENT "Making random 68000 programs" VERBATIM)
# Eight starts a program, 142 functions a unit.
math(EXPR _lockstep_units "(${QUARVEL_LOCKSTEP_PROGRAMS} * 8 + 141) / 142")
quarvel_add_test(NAME translate_lockstep_test SOURCES translate_lockstep_test.cpp LABELS translate
                 TIMEOUT 900)
target_compile_definitions(translate_lockstep_test PRIVATE
    QUARVEL_LOCKSTEP_DIR="${_lockstep_dir}" QUARVEL_LOCKSTEP_PROGRAMS=${QUARVEL_LOCKSTEP_PROGRAMS})
quarvel_translate(TARGET translate_lockstep_test NAMESPACE xlate_lockstep
    CHUNKS "${_lockstep_dir}/programs.txt" STARTS_FILE "${_lockstep_dir}/starts.txt"
    HOOKS_FILE "${_lockstep_dir}/hooks.txt" UNITS ${_lockstep_units})

# The SH-2 back end: edge cases on an assembled fixture in SDRAM.
quarvel_guest_program(NAME translate_sh2_edge CPU sh2 ORIGIN 0x06000000
                      SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/guest/translate_sh2_edge.s")
quarvel_add_test(NAME translate_sh2_edge_test SOURCES translate_sh2_edge_test.cpp LABELS translate)
quarvel_translate_sh2(TARGET translate_sh2_edge_test NAMESPACE xlate_sh2_edge
    IMAGE "${QUARVEL_GUEST_DIR}/translate_sh2_edge.bin" SDRAM_BASE 0
    STARTS 06000100 06000120 06000140 06000160 06000180 060001A0 060001C0 06000200 06000240
           06000260 06000280 060002A0 060002C0 060002E0 06000300
    POLLS 060002A0 HOOKS 060002E2 IMMEDIATES 06000301)

# SH-2 lockstep on random programs: SDRAM programs and a share in cache RAM.
set(QUARVEL_SH2_LOCKSTEP_PROGRAMS 2000)
set(_sh2_lockstep_dir "${CMAKE_BINARY_DIR}/translated_code/sh2_lockstep_input")
file(MAKE_DIRECTORY "${_sh2_lockstep_dir}")
add_executable(translate_sh2_program_maker translate_sh2_program_maker.cpp)
target_include_directories(translate_sh2_program_maker PRIVATE "${CMAKE_SOURCE_DIR}")
set(_sh2_lists "${_sh2_lockstep_dir}/starts.txt" "${_sh2_lockstep_dir}/polls.txt"
    "${_sh2_lockstep_dir}/immediates.txt" "${_sh2_lockstep_dir}/hooks.txt")
add_custom_command(
    OUTPUT "${_sh2_lockstep_dir}/programs.bin" ${_sh2_lists}
    COMMAND translate_sh2_program_maker ${QUARVEL_SH2_LOCKSTEP_PROGRAMS}
            "${_sh2_lockstep_dir}/programs.bin" ${_sh2_lists}
    DEPENDS translate_sh2_program_maker COMMENT "Making random SH-2 programs" VERBATIM)
# Each program and its subroutine are starts; 32 programs run from cache RAM.
math(EXPR _sh2_lockstep_units "((${QUARVEL_SH2_LOCKSTEP_PROGRAMS} + 32) * 2 + 27) / 28")
quarvel_add_test(NAME translate_sh2_lockstep_test SOURCES translate_sh2_lockstep_test.cpp
                 LABELS translate TIMEOUT 600)
target_compile_definitions(translate_sh2_lockstep_test PRIVATE
    QUARVEL_SH2_LOCKSTEP_DIR="${_sh2_lockstep_dir}"
    QUARVEL_SH2_LOCKSTEP_PROGRAMS=${QUARVEL_SH2_LOCKSTEP_PROGRAMS})
quarvel_translate_sh2(TARGET translate_sh2_lockstep_test NAMESPACE xlate_sh2_lockstep
    IMAGE "${_sh2_lockstep_dir}/programs.bin" SDRAM_BASE 0 CACHE_BASE 40000
    STARTS_FILE "${_sh2_lockstep_dir}/starts.txt" POLLS_FILE "${_sh2_lockstep_dir}/polls.txt"
    IMMEDIATES_FILE "${_sh2_lockstep_dir}/immediates.txt" HOOKS_FILE "${_sh2_lockstep_dir}/hooks.txt"
    UNITS ${_sh2_lockstep_units})
