# The speedrun timer, its splits file and published block, time-attack runs and
# the level-select rules.
quarvel_add_test(NAME speedrun_test SOURCES speedrun_test.cpp LABELS speedrun)
if(QUARVEL_HAVE_SDL)
    quarvel_add_test(NAME speedrun_glue_test SOURCES speedrun_glue_test.cpp support/rom_image.cpp
                     LABELS speedrun SDL)
endif()
