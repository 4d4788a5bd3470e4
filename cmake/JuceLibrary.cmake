# JUCE's modules, compiled once into one static library that the plug-in, the tools,
# the tests and the benchmarks all link.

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
