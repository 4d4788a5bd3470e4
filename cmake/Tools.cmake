# Every folder under tools/ is one executable linking the project library, unless the
# folder brings its own CMakeLists.txt. All tools land in <build>/bin.

set(VEXLO_BIN_DIR ${CMAKE_BINARY_DIR}/bin)

file(GLOB vexlo_tool_dirs LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tools/*)
foreach(dir IN LISTS vexlo_tool_dirs)
    if(NOT IS_DIRECTORY ${dir})
        continue()
    endif()
    get_filename_component(tool ${dir} NAME)
    if(EXISTS ${dir}/CMakeLists.txt)
        add_subdirectory(${dir})
        continue()
    endif()
    file(GLOB tool_sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    add_executable(${tool} ${tool_sources})
    target_link_libraries(${tool} PRIVATE vexlo_core)
    set_target_properties(${tool} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VEXLO_BIN_DIR})
    list(APPEND vexlo_tool_targets ${tool})
endforeach()
