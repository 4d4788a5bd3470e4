# The project's own code, compiled once into vexlo_core. Helper executables that must not
# be linked into the plug-in live under source/platform/*/standalone and are built elsewhere.

file(GLOB_RECURSE vexlo_core_sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/source/*.cpp
    ${CMAKE_SOURCE_DIR}/source/*.h)
list(FILTER vexlo_core_sources EXCLUDE REGEX "/standalone/")

add_library(vexlo_core STATIC ${vexlo_core_sources})
target_include_directories(vexlo_core PUBLIC ${CMAKE_SOURCE_DIR}/source)
target_link_libraries(vexlo_core PUBLIC vexlo_juce Threads::Threads)

set_target_properties(vexlo_core PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    CXX_VISIBILITY_PRESET hidden)
