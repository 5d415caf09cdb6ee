velmora_add_bench(NAME bench_voice SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/voice.cpp)
