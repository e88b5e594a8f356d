# One frame of the music player on the demo image beside one plain frame of
# the same image.
if(TARGET quarvel_frontend)
    quarvel_add_bench(NAME jukebox_bench SOURCES jukebox_bench.cpp LIBS quarvel_frontend)
endif()
