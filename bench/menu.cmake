# One drawn frame of the menu's OPTIONS page and of its live front page at
# 1280 x 720 on the software renderer.
if(TARGET quarvel_frontend)
    quarvel_add_bench(NAME menu_bench SOURCES menu_bench.cpp LIBS quarvel_frontend)
endif()
