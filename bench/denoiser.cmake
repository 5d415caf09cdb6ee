velmora_add_bench(NAME bench_denoiser SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/denoiser.cpp)
