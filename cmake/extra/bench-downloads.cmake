# Download benchmark of the reference track player: the player's fetch into its cache beside
# curl's own, from nginx on loopback. Run by hand: <build>/bin/vexlo_bench_downloads.

add_executable(vexlo_bench_downloads ${CMAKE_SOURCE_DIR}/bench/player/DownloadThroughput.cpp)
target_link_libraries(vexlo_bench_downloads PRIVATE vexlo_core)
set_target_properties(vexlo_bench_downloads PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VEXLO_BIN_DIR})
add_dependencies(vexlo_bench_downloads vexlo-track-decoder)
