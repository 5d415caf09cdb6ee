velmora_add_bench(NAME bench_neural SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/neural.cpp)
