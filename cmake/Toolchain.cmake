# Compiler settings shared by every target of the project.

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_INTERPROCEDURAL_OPTIMIZATION OFF)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Debug CACHE STRING "Build type" FORCE)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER   ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# A sanitizer build instruments everything, JUCE included, so that every lock and atomic is
# seen: configure a separate build folder with -DVEXLO_SANITIZER=thread (or address).
set(VEXLO_SANITIZER "" CACHE STRING "Sanitizer for the whole build: thread, address or empty")
if(VEXLO_SANITIZER)
    add_compile_options(-fsanitize=${VEXLO_SANITIZER} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${VEXLO_SANITIZER})
endif()
