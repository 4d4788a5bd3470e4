# JUCE's modules, compiled once into one static library that the plug-in, the tools,
# the tests and the benchmarks all link.

# A copy of one of JUCE's source files with one of our patches (build/patches) applied, made at
# build time. Used only where JUCE 7 has a fault we cannot reach from outside.
find_program(VEXLO_PATCH patch REQUIRED)

function(vexlo_patched_juce_file original patch_file output)
    get_filename_component(output_dir "${output}" DIRECTORY)
    add_custom_command(
        OUTPUT "${output}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${output_dir}"
        COMMAND ${CMAKE_COMMAND} -E copy "${original}" "${output}.in"
        COMMAND ${VEXLO_PATCH} --quiet --forward --batch "${output}.in" "${patch_file}"
        COMMAND ${CMAKE_COMMAND} -E rename "${output}.in" "${output}"
        DEPENDS "${original}" "${patch_file}"
        COMMENT "Patching ${original}"
        VERBATIM)
endfunction()

pkg_check_modules(VEXLO_SYSTEM_LIBS REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg libpng libjpeg zlib libcurl)

add_library(vexlo_juce STATIC)

target_link_libraries(vexlo_juce
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_gui_extra
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags
        PkgConfig::VEXLO_SYSTEM_LIBS)

target_compile_definitions(vexlo_juce
    PUBLIC
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        JUCE_ALSA=1
        JUCE_JACK=1
        JUCE_USE_MP3AUDIOFORMAT=1
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_INCLUDE_FLAC_CODE=0
        JUCE_INCLUDE_OGGVORBIS_CODE=0
        JUCE_PLUGINHOST_VST3=1
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_MODAL_LOOPS_PERMITTED=0)

# Whoever links the library sees the same module headers and settings it was built with.
target_include_directories(vexlo_juce INTERFACE $<TARGET_PROPERTY:vexlo_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(vexlo_juce INTERFACE $<TARGET_PROPERTY:vexlo_juce,COMPILE_DEFINITIONS>)

set_target_properties(vexlo_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

# JUCE 7's JACK device drops the client of a server that went away without closing it, so the
# client's threads and descriptors stay for the rest of the process. The device is patched to
# close it with the device; the module's own unity file is compiled from beside the patched
# copy, so that it includes that one and everything else from the module as installed.
set(vexlo_devices_dir "${CMAKE_BINARY_DIR}/juce-audio-devices")
vexlo_patched_juce_file("${JUCE_MODULES_DIR}/juce_audio_devices/native/juce_linux_JackAudio.cpp"
                        "${CMAKE_SOURCE_DIR}/build/patches/juce-jack-stopped-server.patch"
                        "${vexlo_devices_dir}/native/juce_linux_JackAudio.cpp")
configure_file("${JUCE_MODULES_DIR}/juce_audio_devices/juce_audio_devices.cpp" "${vexlo_devices_dir}/juce_audio_devices.cpp" COPYONLY)

get_target_property(vexlo_devices_sources juce_audio_devices INTERFACE_SOURCES)
list(TRANSFORM vexlo_devices_sources REPLACE ".*/juce_audio_devices/juce_audio_devices\\.cpp$" "${vexlo_devices_dir}/juce_audio_devices.cpp")
set_property(TARGET juce_audio_devices PROPERTY INTERFACE_SOURCES ${vexlo_devices_sources})
set_source_files_properties("${vexlo_devices_dir}/juce_audio_devices.cpp" PROPERTIES
    OBJECT_DEPENDS "${vexlo_devices_dir}/native/juce_linux_JackAudio.cpp"
    INCLUDE_DIRECTORIES "${JUCE_MODULES_DIR}/juce_audio_devices")
