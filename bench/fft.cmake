velmora_add_bench(NAME bench_fft SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fft.cpp)
