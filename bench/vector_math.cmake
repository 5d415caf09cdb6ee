velmora_add_bench(NAME bench_vector_math SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/vector_math.cpp)
