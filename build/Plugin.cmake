# The plug-in module and its identity as hosts see it.

juce_add_plugin(Vexlo
    PRODUCT_NAME "Vexlo"
    PLUGIN_NAME "Vexlo"
    COMPANY_NAME "Vexlo"
    VERSION 1.0.4
    PLUGIN_MANUFACTURER_CODE Vxlo
    PLUGIN_CODE Vxpl
    FORMATS VST3
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Fx
    COPY_PLUGIN_AFTER_BUILD FALSE)

target_link_libraries(Vexlo PRIVATE vexlo_core)

set(VEXLO_VST3_BUNDLE "${CMAKE_BINARY_DIR}/Vexlo_artefacts/$<CONFIG>/VST3/Vexlo.vst3")

# JUCE 7's VST3 wrapper parses the host's saved state without checking it (see
# source/processor/SavedStateGate.h). Its setState is patched, at build time, to read the state
# within a bound and pass it through our check first; the rest of the wrapper is JUCE's own.
set(vexlo_wrapper_dir "${CMAKE_BINARY_DIR}/juce-vst3-wrapper")
vexlo_patched_juce_file("${JUCE_MODULES_DIR}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp"
                        "${CMAKE_SOURCE_DIR}/build/patches/juce-vst3-saved-state.patch"
                        "${vexlo_wrapper_dir}/juce_VST3_Wrapper.cpp")

file(CONFIGURE OUTPUT "${vexlo_wrapper_dir}/juce_audio_plugin_client_VST3.cpp"
     CONTENT "#include \"juce_VST3_Wrapper.cpp\"\n")

get_target_property(vexlo_wrapper_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(TRANSFORM vexlo_wrapper_sources REPLACE ".*/juce_audio_plugin_client_VST3\\.cpp$"
     "${vexlo_wrapper_dir}/juce_audio_plugin_client_VST3.cpp")
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES ${vexlo_wrapper_sources})

set_source_files_properties("${vexlo_wrapper_dir}/juce_audio_plugin_client_VST3.cpp" TARGET_DIRECTORY Vexlo_VST3
    PROPERTIES OBJECT_DEPENDS "${vexlo_wrapper_dir}/juce_VST3_Wrapper.cpp")

# The patched copy keeps the wrapper's relative includes ("../utility/...") and reaches our check.
target_include_directories(Vexlo_VST3 PRIVATE
    "${JUCE_MODULES_DIR}/juce_audio_plugin_client/VST3"
    "${CMAKE_SOURCE_DIR}/source")

# Puts a helper executable into the bundle next to Vexlo.so, where the plug-in looks for it,
# whenever either the helper or the plug-in is rebuilt; the target <name> made for it is built
# with ALL.
function(vexlo_add_to_bundle executable name)
    set(bundled "${VEXLO_VST3_BUNDLE}/Contents/x86_64-linux/${executable}")
    add_custom_command(OUTPUT ${bundled}
        COMMAND ${CMAKE_COMMAND} -E make_directory "${VEXLO_VST3_BUNDLE}/Contents/x86_64-linux"
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${executable}> ${bundled}
        DEPENDS ${executable} Vexlo_VST3
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${bundled})
endfunction()
