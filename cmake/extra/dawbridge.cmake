# Upload throughput benchmark of the DAW worker: the upload task beside curl's own PUT, both to
# the loopback S3 store that the worker's tests use. Run by hand: <build>/bin/vexlo_bench_dawbridge.

add_executable(vexlo_bench_dawbridge
    ${CMAKE_SOURCE_DIR}/bench/dawbridge/UploadThroughput.cpp
    ${CMAKE_SOURCE_DIR}/tests/common/ChildLauncher.cpp
    ${CMAKE_SOURCE_DIR}/tests/common/PeerProcess.cpp
    ${CMAKE_SOURCE_DIR}/tests/dawbridge/S3Store.cpp)
target_include_directories(vexlo_bench_dawbridge PRIVATE ${CMAKE_SOURCE_DIR}/tests/dawbridge ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(vexlo_bench_dawbridge PRIVATE VEXLO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(vexlo_bench_dawbridge PRIVATE vexlo_core)
set_target_properties(vexlo_bench_dawbridge PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VEXLO_BIN_DIR})

# How long destroying the plug-in takes while the DAW worker is stuck on a service (target under
# 20 ms). Run by hand: <build>/bin/vexlo_bench_daw_stop [rounds].
add_executable(vexlo_bench_daw_stop
    ${CMAKE_SOURCE_DIR}/bench/dawbridge/StopLatency.cpp
    ${CMAKE_SOURCE_DIR}/tests/dawbridge/StopRounds.cpp
    ${CMAKE_SOURCE_DIR}/tests/common/ChildLauncher.cpp
    ${CMAKE_SOURCE_DIR}/tests/common/PeerProcess.cpp
    ${CMAKE_SOURCE_DIR}/tests/common/PtslSimulator.cpp
    ${CMAKE_SOURCE_DIR}/tests/common/StuckPeers.cpp)
target_include_directories(vexlo_bench_daw_stop PRIVATE ${CMAKE_SOURCE_DIR}/tests/dawbridge ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(vexlo_bench_daw_stop PRIVATE VEXLO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VEXLO_BIN_DIR="${VEXLO_BIN_DIR}")
target_link_libraries(vexlo_bench_daw_stop PRIVATE vexlo_core)
set_target_properties(vexlo_bench_daw_stop PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VEXLO_BIN_DIR})
