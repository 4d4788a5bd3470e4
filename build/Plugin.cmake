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
