# Benchmark of the page's recording handler: the reply of "vexlo.recStop" for a minute of audio.

find_package(benchmark REQUIRED)

add_executable(vexlo_bench_handlers ${CMAKE_SOURCE_DIR}/bench/handlers/RecStopReplyBench.cpp)
target_link_libraries(vexlo_bench_handlers PRIVATE vexlo_core benchmark::benchmark)
set_target_properties(vexlo_bench_handlers PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VEXLO_BIN_DIR})
