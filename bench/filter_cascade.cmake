velmora_add_bench(NAME bench_filter_cascade SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/filter_cascade.cpp)
