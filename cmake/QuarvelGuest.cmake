# Guest programs: our own 68000, SH-2 and Z80 assembly turned into raw binaries
# with Debian's cross binutils. Everything a program needs goes into .text so
# that the binary is one contiguous block starting at ORIGIN.

set(QUARVEL_GUEST_DIR "${CMAKE_BINARY_DIR}/guest")
file(MAKE_DIRECTORY "${QUARVEL_GUEST_DIR}")
# The configured signature as an include file, so guest images can carry it.
file(CONFIGURE OUTPUT "${QUARVEL_GUEST_DIR}/signature.inc"
     CONTENT "    .ascii \"@QUARVEL_ROM_SIGNATURE@\"\n" @ONLY)

function(_quarvel_guest_tools cpu out_as out_asflags out_ld out_ldflags out_objcopy)
    if(cpu STREQUAL "m68k")
        set(as m68k-linux-gnu-as)
        set(asflags -m68000 --register-prefix-optional)
        set(ld m68k-linux-gnu-ld)
        set(ldflags "")
        set(oc m68k-linux-gnu-objcopy)
    elseif(cpu STREQUAL "sh2")
        set(as sh-elf-as)
        set(asflags --isa=sh2 --big)
        set(ld sh-elf-ld)
        set(ldflags -EB)
        set(oc sh-elf-objcopy)
    elseif(cpu STREQUAL "z80")
        set(as z80-unknown-coff-as)
        set(asflags -march=z80)
        set(ld z80-unknown-coff-ld)
        set(ldflags "")
        set(oc z80-unknown-coff-objcopy)
    else()
        message(FATAL_ERROR "unknown guest CPU '${cpu}' (m68k, sh2 or z80)")
    endif()
    foreach(tool as ld oc)
        find_program(_path_${tool}_${cpu} ${${tool}})
        if(NOT _path_${tool}_${cpu})
            message(FATAL_ERROR "${${tool}} not found; run tools/setup-deps.sh")
        endif()
    endforeach()
    set(${out_as} "${_path_as_${cpu}}" PARENT_SCOPE)
    set(${out_asflags} "${asflags}" PARENT_SCOPE)
    set(${out_ld} "${_path_ld_${cpu}}" PARENT_SCOPE)
    set(${out_ldflags} "${ldflags}" PARENT_SCOPE)
    set(${out_objcopy} "${_path_oc_${cpu}}" PARENT_SCOPE)
endfunction()

# The three commands that turn one source into a raw binary at dir/name.bin:
# sets _guest_as, _guest_ld and _guest_oc in the caller's scope.
function(_quarvel_guest_commands cpu source origin dir name)
    get_filename_component(src "${source}" ABSOLUTE)
    get_filename_component(srcdir "${src}" DIRECTORY)
    _quarvel_guest_tools(${cpu} as asflags ld ldflags oc)
    set(_guest_as ${as} ${asflags} -I "${srcdir}" -I "${CMAKE_SOURCE_DIR}/tests/guest" -I "${QUARVEL_GUEST_DIR}"
        -o "${dir}/${name}.o" "${src}" PARENT_SCOPE)
    set(_guest_ld ${ld} ${ldflags} -Ttext=${origin} -e ${origin} -o "${dir}/${name}.elf" "${dir}/${name}.o" PARENT_SCOPE)
    set(_guest_oc ${oc} -O binary -j .text "${dir}/${name}.elf" "${dir}/${name}.bin" PARENT_SCOPE)
endfunction()

# quarvel_guest_program(NAME name CPU m68k|sh2|z80 SOURCE file [ORIGIN addr] [DEPENDS files...])
# Builds guest/<name>.bin at build time and registers it for the test library.
function(quarvel_guest_program)
    cmake_parse_arguments(G "" "NAME;CPU;SOURCE;ORIGIN" "DEPENDS" ${ARGN})
    if(NOT G_ORIGIN)
        set(G_ORIGIN 0)
    endif()
    get_filename_component(src "${G_SOURCE}" ABSOLUTE)
    _quarvel_guest_commands(${G_CPU} "${src}" ${G_ORIGIN} "${QUARVEL_GUEST_DIR}" ${G_NAME})
    set(bin "${QUARVEL_GUEST_DIR}/${G_NAME}.bin")
    add_custom_command(OUTPUT "${bin}"
        COMMAND ${_guest_as}
        COMMAND ${_guest_ld}
        COMMAND ${_guest_oc}
        DEPENDS "${src}" ${G_DEPENDS} "${QUARVEL_GUEST_DIR}/signature.inc"
        COMMENT "Assembling guest program ${G_NAME} (${G_CPU})" VERBATIM)
    set_property(GLOBAL APPEND PROPERTY QUARVEL_GUEST_NAMES "${G_NAME}")
    set_property(GLOBAL APPEND PROPERTY QUARVEL_GUEST_FILES "${bin}")
endfunction()

# Assembles a program at configure time (for values the configure step needs,
# such as the digest of the default ROM image) and returns the binary's path.
function(quarvel_guest_program_now)
    cmake_parse_arguments(G "" "NAME;CPU;SOURCE;ORIGIN;OUTPUT" "" ${ARGN})
    if(NOT G_ORIGIN)
        set(G_ORIGIN 0)
    endif()
    set(dir "${QUARVEL_GUEST_DIR}/now")
    file(MAKE_DIRECTORY "${dir}")
    _quarvel_guest_commands(${G_CPU} "${G_SOURCE}" ${G_ORIGIN} "${dir}" ${G_NAME})
    foreach(step _guest_as _guest_ld _guest_oc)
        execute_process(COMMAND ${${step}} COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    get_filename_component(src "${G_SOURCE}" ABSOLUTE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${src}")
    set(${G_OUTPUT} "${dir}/${G_NAME}.bin" PARENT_SCOPE)
endfunction()

# After every guest program is declared: a library with all of them as data and
# quarvel::testing::guest_program(name) to look one up.
function(quarvel_finish_guest_programs target)
    get_property(names GLOBAL PROPERTY QUARVEL_GUEST_NAMES)
    get_property(files GLOBAL PROPERTY QUARVEL_GUEST_FILES)
    set(pairs "")
    set(table "")
    set(i 0)
    foreach(name IN LISTS names)
        list(GET files ${i} file)
        list(APPEND pairs "kGuest_${name}" "${file}")
        string(APPEND table "    {\"${name}\", kGuest_${name}, &kGuest_${name}Size},\n")
        math(EXPR i "${i} + 1")
    endforeach()
    set(registry "${CMAKE_BINARY_DIR}/generated/embedded/${target}_registry.cpp")
    file(CONFIGURE OUTPUT "${registry}" CONTENT "#include \"tests/support/guest.h\"\n#include \"${target}_data.h\"\n\nnamespace quarvel::testing {\nnamespace {\nusing namespace quarvel::embedded;\nstruct Entry { char const* name; std::uint8_t const* data; std::size_t const* size; };\nconst Entry kPrograms[] = {\n@table@    {nullptr, nullptr, nullptr},\n};\n}  // namespace\n\nstd::span<std::uint8_t const> guest_program(std::string_view name) {\n    for (Entry const& e : kPrograms) {\n        if (e.name != nullptr && name == e.name) return {e.data, *e.size};\n    }\n    return {};\n}\n\n}  // namespace quarvel::testing\n" @ONLY)
    quarvel_embed_files(${target}_data ${pairs})
    add_library(${target} STATIC "${registry}")
    target_link_libraries(${target} PUBLIC ${target}_data)
    target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}")
endfunction()
