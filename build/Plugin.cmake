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
