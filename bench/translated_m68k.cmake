# The interpreter benchmark's mix loop, translated, beside the interpreter on
# the same bytes. The chunk file is the one copy of the loop both sides load.
set(_mix_dir "${CMAKE_BINARY_DIR}/translated_code/bench_mix_input")
file(MAKE_DIRECTORY "${_mix_dir}")
# m68k_bench.cpp's kMix at 0x1000, as its listing gives it.
file(WRITE "${_mix_dir}/mix.chunks.in"
     "1000 41F880003E3C00632018D2803081B3425988E58BD6810C4200056602524421410004028100FF00FF1A3070034A4251CFFFD860CC\n")
configure_file("${_mix_dir}/mix.chunks.in" "${_mix_dir}/mix.chunks" COPYONLY)
quarvel_add_bench(NAME translated_m68k_bench SOURCES translated_m68k_bench.cpp)
target_compile_definitions(translated_m68k_bench PRIVATE QUARVEL_MIX_CHUNKS="${_mix_dir}/mix.chunks")
quarvel_translate(TARGET translated_m68k_bench NAMESPACE xlate_bench OPT 2
    CHUNKS "${_mix_dir}/mix.chunks" STARTS 1000)
