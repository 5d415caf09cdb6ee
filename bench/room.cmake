velmora_add_bench(NAME bench_room SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/room.cpp)
