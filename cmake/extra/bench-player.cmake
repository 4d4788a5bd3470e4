# Benchmark of the reference-mode audio path (Google Benchmark from Debian's libbenchmark-dev).
find_package(benchmark REQUIRED)

add_executable(vexlo_bench_player ${CMAKE_SOURCE_DIR}/bench/player/ProcessBlockBench.cpp)
target_link_libraries(vexlo_bench_player PRIVATE vexlo_core benchmark::benchmark)
set_target_properties(vexlo_bench_player PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VEXLO_BIN_DIR})
add_dependencies(vexlo_bench_player vexlo-track-decoder)
