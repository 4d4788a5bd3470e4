# Round-trip benchmark of one PTSL call: the plug-in's HTTP/2 client beside gRPC's own C++ client,
# both against the ptsl-simulator. Run by hand: <build>/bin/vexlo_bench_ptsl.

add_executable(vexlo_bench_ptsl
    ${CMAKE_SOURCE_DIR}/bench/ptsl/PtslRoundTrip.cpp
    ${CMAKE_SOURCE_DIR}/tests/common/ChildLauncher.cpp
    ${CMAKE_SOURCE_DIR}/tests/common/PeerProcess.cpp
    ${CMAKE_SOURCE_DIR}/tests/common/PtslSimulator.cpp)
target_include_directories(vexlo_bench_ptsl PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(vexlo_bench_ptsl PRIVATE VEXLO_BIN_DIR="${VEXLO_BIN_DIR}" VEXLO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(vexlo_bench_ptsl PRIVATE vexlo_core ptsl_grpc_messages)
add_dependencies(vexlo_bench_ptsl ptsl-simulator)
set_target_properties(vexlo_bench_ptsl PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VEXLO_BIN_DIR})
