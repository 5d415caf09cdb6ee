velmora_add_bench(NAME bench_sample_format SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sample_format.cpp)
