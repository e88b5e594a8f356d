# The build step that puts translated units in place: a failed or partial
# generation leaves the earlier units untouched and fails, a good one replaces
# them all (an earlier run's extra unit included), a check failure names
# its report and first differences, and a degraded check keeps its report.
#   cmake -DSOURCE=dir -DWORK=dir -P generate_test.cmake
set(out "${WORK}/translated")
set(reports "${WORK}/translation_check")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# expect(WHAT CONDITION...): WHAT is the error when the condition is false.
function(expect what)
    if(NOT (${ARGN}))
        message(SEND_ERROR "${what}")
    endif()
endfunction()

# Runs the step with the fake generator in MODE writing TAG; sets `status`
# and `output` in the caller.
function(generate mode tag)
    file(WRITE "${WORK}/args.txt" "${SOURCE}/tests/rom_build/fake_translate.sh\n${mode}\n${tag}\n")
    execute_process(COMMAND "${CMAKE_COMMAND}" -DTOOL=sh -DARGS_FILE=${WORK}/args.txt -DOUT=${out}
                            -DREPORTS=${reports} -DM68K_UNITS=2 -DSH2_UNITS=1
                            -P "${SOURCE}/cmake/QuarvelRomGenerate.cmake"
                    RESULT_VARIABLE result OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
    set(status "${result}" PARENT_SCOPE)
    set(output "${stdout}${stderr}" PARENT_SCOPE)
endfunction()

# Every unit holds TAG, and the folder holds nothing else.
function(expect_units tag what)
    set(names recomp_m68k.h recomp_sh2.h recomp_tables.cpp recomp_m68k_000.cpp recomp_m68k_001.cpp
              recomp_sh2_000.cpp)
    file(GLOB present RELATIVE "${out}" "${out}/*")
    list(SORT present)
    list(SORT names)
    if(NOT present STREQUAL names)
        message(SEND_ERROR "${what}: ${out} holds ${present}")
    endif()
    foreach(name IN LISTS names)
        if(EXISTS "${out}/${name}")
            file(STRINGS "${out}/${name}" text)
            if(NOT text STREQUAL tag)
                message(SEND_ERROR "${what}: ${name} holds '${text}', not '${tag}'")
            endif()
        endif()
    endforeach()
    if(EXISTS "${out}.partial")
        message(SEND_ERROR "${what}: the temporary folder ${out}.partial was left behind")
    endif()
endfunction()

generate(ok first)
expect("a good run fails: ${output}" status EQUAL 0)
expect_units(first "after the first run")

# A unit of an earlier, larger program is removed by the next good run.
file(WRITE "${out}/recomp_m68k_002.cpp" "stale\n")
generate(ok second)
expect("a good run fails: ${output}" status EQUAL 0)
expect_units(second "after a second run")

foreach(mode partial missing)
    generate(${mode} third)
    expect("a ${mode} run reports success" NOT status EQUAL 0)
    expect_units(second "after a ${mode} run")
    string(FIND "${output}" "was not replaced" at)
    expect("a ${mode} run does not say the units stay: ${output}" NOT at EQUAL -1)
endforeach()

generate(check third)
expect("a run that fails its check reports success" NOT status EQUAL 0)
expect_units(second "after a failed check")
expect("the check report was not kept" EXISTS ${reports}/m68k_check.txt)
foreach(text "the report is ${reports}/m68k_check.txt"
             "m68k functions: 3, the list says 2257" "m68k entries: 9, the list says 13397")
    string(FIND "${output}" "${text}" at)
    expect("a failed check does not show '${text}': ${output}" NOT at EQUAL -1)
endforeach()

generate(ok fourth)
expect("a good run after a failed check fails: ${output}" status EQUAL 0)
expect_units(fourth "after the failed check is mended")
expect("the old check report outlives a good run" NOT EXISTS ${reports})

# A check that degrades succeeds; the report of the functions it handed over
# is kept and named, a report without hand-overs is not.
generate(degraded fifth)
expect("a degraded run fails: ${output}" status EQUAL 0)
# The generator's own reports stay beside the units.
foreach(report m68k_check.txt sh2_check.txt)
    expect("the degraded run's ${report} is not beside its units" EXISTS ${out}/${report})
    file(REMOVE "${out}/${report}")
endforeach()
expect_units(fifth "after a degraded run")
expect("the degraded check's report was not kept" EXISTS ${reports}/m68k_check.txt)
expect("a report without hand-overs was kept" NOT EXISTS ${reports}/sh2_check.txt)
string(FIND "${output}" "2 functions hand over to the interpreter where the translated code differs from the translation lists; the report is ${reports}/m68k_check.txt" at)
expect("a degraded run does not name its report: ${output}" NOT at EQUAL -1)
generate(ok sixth)
expect("the degraded check's report outlives a clean run" NOT EXISTS ${reports})
