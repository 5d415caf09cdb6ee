velmora_add_bench(NAME bench_conference SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/conference.cpp)
