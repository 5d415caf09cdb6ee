velmora_add_bench(NAME bench_hrtf_renderer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hrtf_renderer.cpp)
