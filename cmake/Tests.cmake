# Every folder under tests/ (but common/) is one GoogleTest executable registered with ctest,
# unless the folder brings its own CMakeLists.txt. Tests find the built artefacts through
# the definitions below.

enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

add_library(vexlo_test_support STATIC)
file(GLOB vexlo_test_support_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/common/*.cpp ${CMAKE_SOURCE_DIR}/tests/common/*.h)
target_sources(vexlo_test_support PRIVATE ${vexlo_test_support_sources})
target_include_directories(vexlo_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(vexlo_test_support PUBLIC vexlo_core GTest::gtest GTest::gmock)
target_compile_definitions(vexlo_test_support PUBLIC
    VEXLO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VEXLO_BINARY_DIR="${CMAKE_BINARY_DIR}"
    VEXLO_BIN_DIR="${VEXLO_BIN_DIR}"
    VEXLO_VST3_BUNDLE="${VEXLO_VST3_BUNDLE}")

# Replaces malloc and its kin and the mutex lock calls with counting versions: linked only by the
# tests that check the audio thread, since every other test wants the ordinary ones.
add_library(vexlo_audio_thread_probe STATIC ${CMAKE_SOURCE_DIR}/tests/common/probe/AudioThreadProbe.cpp)
target_link_libraries(vexlo_audio_thread_probe PUBLIC vexlo_test_support ${CMAKE_DL_LIBS})

# In a sanitizer build every report fails the test that caused it. The suppression files name
# only reports from inside the frameworks; test peers set their own options (PeerProcess).
set(vexlo_sanitizer_test_environment "")
if(VEXLO_SANITIZER STREQUAL "thread")
    set(vexlo_sanitizer_test_environment ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp")
elseif(VEXLO_SANITIZER STREQUAL "address")
    set(vexlo_sanitizer_test_environment ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
endif()

# Call after defining a test executable by hand in a folder's own CMakeLists.txt.
function(vexlo_register_tests target)
    target_link_libraries(${target} PRIVATE vexlo_test_support)
    add_dependencies(${target} Vexlo_VST3)
    foreach(tool IN LISTS vexlo_tool_targets)
        add_dependencies(${target} ${tool})
    endforeach()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${vexlo_sanitizer_test_environment})
endfunction()

file(GLOB vexlo_test_dirs LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/*)
foreach(dir IN LISTS vexlo_test_dirs)
    get_filename_component(name ${dir} NAME)
    if(NOT IS_DIRECTORY ${dir} OR name STREQUAL "common")
        continue()
    endif()
    if(EXISTS ${dir}/CMakeLists.txt)
        add_subdirectory(${dir})
        continue()
    endif()
    file(GLOB test_sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    if(NOT test_sources)
        continue()
    endif()
    add_executable(vexlo_tests_${name} ${test_sources})
    vexlo_register_tests(vexlo_tests_${name})
endforeach()
