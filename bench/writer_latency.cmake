velmora_add_bench(NAME bench_writer_latency SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/writer_latency.cpp)
