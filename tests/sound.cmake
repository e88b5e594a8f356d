quarvel_add_test(NAME ym2612_test SOURCES ym2612_test.cpp LABELS sound)
quarvel_add_test(NAME sn76489_test SOURCES sn76489_test.cpp LABELS sound)
