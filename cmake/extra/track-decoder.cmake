# The track decoder: the child process in which every downloaded track is parsed and decoded
# (JUCE's WAV, AIFF, FLAC and Ogg Vorbis readers, libmpg123 for MPEG audio). The plug-in looks for
# it next to its own module, so it ships in the VST3 bundle next to Vexlo.so, lands in <build>/bin
# with the tools and benchmarks, and is copied next to every test executable.

pkg_check_modules(VEXLO_MPG123 REQUIRED IMPORTED_TARGET libmpg123)

file(GLOB vexlo_track_decoder_sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/source/processor/standalone/*.cpp
    ${CMAKE_SOURCE_DIR}/source/processor/standalone/*.h)

add_executable(vexlo-track-decoder ${vexlo_track_decoder_sources})
target_link_libraries(vexlo-track-decoder PRIVATE vexlo_core PkgConfig::VEXLO_MPG123)
set_target_properties(vexlo-track-decoder PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VEXLO_BIN_DIR})

vexlo_add_to_bundle(vexlo-track-decoder vexlo_track_decoder_in_bundle)

file(GLOB vexlo_test_folders LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/*)
foreach(folder IN LISTS vexlo_test_folders)
    if(NOT IS_DIRECTORY ${folder})
        continue()
    endif()
    get_property(folder_targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
    if(EXISTS ${folder}/CMakeLists.txt)
        get_property(folder_targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    endif()
    foreach(target IN LISTS folder_targets)
        get_target_property(type ${target} TYPE)
        if(NOT type STREQUAL "EXECUTABLE" OR NOT target MATCHES "^vexlo_tests_" OR TARGET ${target}_decoder)
            continue()
        endif()
        add_custom_target(${target}_decoder
            COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:vexlo-track-decoder> $<TARGET_FILE_DIR:${target}>/
            DEPENDS vexlo-track-decoder
            VERBATIM)
        add_dependencies(${target} ${target}_decoder vexlo_track_decoder_in_bundle)
    endforeach()
endforeach()
