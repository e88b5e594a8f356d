quarvel_add_test(NAME sh2_onchip_test SOURCES sh2_onchip_test.cpp LABELS mars)
quarvel_add_test(NAME pwm_test SOURCES pwm_test.cpp LABELS mars)
