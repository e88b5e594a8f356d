# The demo image: our own small 32X program (tests/guest/demo/), assembled at
# configure time because its digest is the default supported ROM digest.
# Needs QuarvelGuest.cmake (the cross tools and the signature include file).

# Runs one configure-time command and stops the configure when it fails.
function(_quarvel_demo_run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_VARIABLE output)
    if(NOT result EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "demo image: '${command}' failed:\n${output}${errors}")
    endif()
endfunction()

# Assembles and links one part to a raw binary at dir/name.bin.
function(_quarvel_demo_part cpu source origin dir name)
    _quarvel_guest_tools(${cpu} as asflags ld ldflags oc)
    _quarvel_demo_run(${as} ${asflags} ${ARGN} -I "${dir}" -I "${QUARVEL_GUEST_DIR}" -o "${dir}/${name}.o" "${source}")
    _quarvel_demo_run(${ld} ${ldflags} -Ttext=${origin} -e ${origin} -o "${dir}/${name}.elf" "${dir}/${name}.o")
    _quarvel_demo_run(${oc} -O binary -j .text "${dir}/${name}.elf" "${dir}/${name}.bin")
endfunction()

# The 16-bit sum of the big-endian words of `file` from byte 0x200 on, as the
# ROM header's checksum holds it; the file's length must be even.
function(_quarvel_demo_checksum file out)
    file(READ "${file}" hex OFFSET 512 HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR odd "${digits} % 4")
    if(NOT odd EQUAL 0)
        message(FATAL_ERROR "demo image: ${file} has an odd length")
    endif()
    set(sum 0)
    if(digits GREATER 0)
        math(EXPR last "${digits} - 4")
        foreach(at RANGE 0 ${last} 4)
            string(SUBSTRING "${hex}" ${at} 4 word)
            math(EXPR sum "(${sum} + 0x${word}) & 0xFFFF")
        endforeach()
    endif()
    math(EXPR sum "${sum}" OUTPUT_FORMAT HEXADECIMAL)
    set(${out} "${sum}" PARENT_SCOPE)
endfunction()

# The heads of the SH-2 side's polling loops, by label: the translator skips
# the iterations whose read cannot see a new value.
set(QUARVEL_DEMO_SH2_POLLS swap_first wait_picture wait_blank fill_wait)
find_program(QUARVEL_SH2_NM sh-elf-nm)
if(NOT QUARVEL_SH2_NM)
    message(FATAL_ERROR "sh-elf-nm not found; run tools/setup-deps.sh")
endif()

# quarvel_demo_image(OUTPUT var): builds ${CMAKE_BINARY_DIR}/demo/quarvel_demo.32x
# and sets var to its path. The configure runs again when a source changes.
function(quarvel_demo_image)
    cmake_parse_arguments(D "" "OUTPUT" "" ${ARGN})
    set(src "${CMAKE_SOURCE_DIR}/tests/guest/demo")
    set(dir "${CMAKE_BINARY_DIR}/demo")
    file(MAKE_DIRECTORY "${dir}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${src}/demo_m68k.s" "${src}/demo_sh2.s" "${src}/demo_z80.z80")

    _quarvel_demo_part(sh2 "${src}/demo_sh2.s" 0x06000000 "${dir}" demo_sh2)
    _quarvel_demo_part(z80 "${src}/demo_z80.z80" 0 "${dir}" demo_z80)
    _quarvel_demo_part(m68k "${src}/demo_m68k.s" 0 "${dir}" demo_unpadded --defsym CHECKSUM=0 --defsym PAD=0)
    _quarvel_demo_checksum("${dir}/demo_unpadded.bin" checksum)
    _quarvel_demo_part(m68k "${src}/demo_m68k.s" 0 "${dir}" demo_m68k --defsym CHECKSUM=${checksum} --defsym PAD=1)

    file(SIZE "${dir}/demo_m68k.bin" size)
    if(NOT size EQUAL 524288)
        message(FATAL_ERROR "demo image: expected 524288 bytes, assembled ${size}")
    endif()
    set(image "${dir}/quarvel_demo.32x")
    file(COPY_FILE "${dir}/demo_m68k.bin" "${image}" ONLY_IF_DIFFERENT)
    set(${D_OUTPUT} "${image}" PARENT_SCOPE)
endfunction()
