velmora_add_bench(NAME bench_resampler SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/resampler.cpp)
