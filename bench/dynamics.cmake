velmora_add_bench(NAME bench_dynamics SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dynamics.cpp)
