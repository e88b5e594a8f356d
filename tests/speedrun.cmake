# The speedrun timer, its splits file and published block, time-attack runs and
# the level-select rules.
quarvel_add_test(NAME speedrun_test SOURCES speedrun_test.cpp LABELS speedrun)
