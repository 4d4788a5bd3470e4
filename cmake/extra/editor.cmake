# The editor's browser helper: a GTK + WebKitGTK executable that shows the page and is embedded
# into the editor with XEmbed. The plug-in links no GTK; the helper ships in the VST3 bundle next
# to Vexlo.so, where the editor looks for it.

pkg_check_modules(VEXLO_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.0 gtk+-3.0)

file(GLOB vexlo_webview_helper_sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/source/platform/webview/standalone/*.cpp
    ${CMAKE_SOURCE_DIR}/source/platform/webview/standalone/*.h)

add_executable(vexlo-webview-helper ${vexlo_webview_helper_sources})
target_include_directories(vexlo-webview-helper PRIVATE ${CMAKE_SOURCE_DIR}/source)
target_link_libraries(vexlo-webview-helper PRIVATE PkgConfig::VEXLO_WEBKIT)
target_compile_options(vexlo-webview-helper PRIVATE -Wall -Wextra -Wshadow)
set_target_properties(vexlo-webview-helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VEXLO_BIN_DIR})

# Every thread of the helper is WebKitGTK's or GLib's, none of it built with ThreadSanitizer,
# which then reports their own lock-free hand-overs as races. In a thread-sanitized build the
# helper alone stays uninstrumented; the other sanitizer sees it as usual.
if(VEXLO_SANITIZER STREQUAL "thread")
    foreach(property COMPILE_OPTIONS LINK_OPTIONS)
        get_target_property(options vexlo-webview-helper ${property})
        list(REMOVE_ITEM options -fsanitize=thread)
        set_property(TARGET vexlo-webview-helper PROPERTY ${property} ${options})
    endforeach()
endif()

vexlo_add_to_bundle(vexlo-webview-helper vexlo_webview_helper_in_bundle)
