velmora_add_bench(NAME bench_talker_input SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/talker_input.cpp)
