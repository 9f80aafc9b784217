# Third-party code comes from Debian's packages (see scripts/deps.sh). Headers are exposed through
# links in the build tree so that the cross build never sees the host's /usr/include as a whole.
set(VELTO_CLAP_DIR /usr/share/dpf/distrho/src/clap CACHE PATH "CLAP headers (Debian dpf-source)")
set(VELTO_JSON_DIR /usr/include/nlohmann CACHE PATH "nlohmann-json headers")
set(VELTO_GTEST_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")

set(VELTO_THIRDPARTY_INCLUDE ${CMAKE_BINARY_DIR}/thirdparty/include)
file(MAKE_DIRECTORY ${VELTO_THIRDPARTY_INCLUDE})
foreach(pair "clap;${VELTO_CLAP_DIR}" "nlohmann;${VELTO_JSON_DIR}")
  list(GET pair 0 name)
  list(GET pair 1 dir)
  if(NOT EXISTS ${dir})
    message(FATAL_ERROR "${name} headers not found at ${dir}: run scripts/deps.sh")
  endif()
  if(NOT EXISTS ${VELTO_THIRDPARTY_INCLUDE}/${name})
    file(CREATE_LINK ${dir} ${VELTO_THIRDPARTY_INCLUDE}/${name} SYMBOLIC)
  endif()
endforeach()

add_library(velto_clap_headers INTERFACE)
target_include_directories(velto_clap_headers SYSTEM INTERFACE ${VELTO_THIRDPARTY_INCLUDE})
add_library(velto_json INTERFACE)
target_include_directories(velto_json SYSTEM INTERFACE ${VELTO_THIRDPARTY_INCLUDE})

if(WIN32)
  # One self-contained binary per target: nothing but system DLLs is imported.
  add_link_options(-static -static-libgcc -static-libstdc++)
  # windows.h without its min/max macros and rarely used parts, in every file that includes it.
  add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN)
endif()

# Dear ImGui 1.86, compiled from Debian's imgui source package (scripts/deps.sh unpacks it) with our
# configuration and hidden symbols, so that another plug-in's ImGui in the same host cannot be
# bound in place of ours. velto_imgui is the toolkit alone (enough for headless frames);
# velto_imgui_gl2 adds the OpenGL 2 renderer that the window shells draw with.
set(VELTO_IMGUI_DIR /usr/local/src/imgui-1.86 CACHE PATH "Dear ImGui sources (Debian imgui source package)")
if(NOT EXISTS ${VELTO_IMGUI_DIR}/imgui.h)
  message(FATAL_ERROR "Dear ImGui sources not found at ${VELTO_IMGUI_DIR}: run scripts/deps.sh")
endif()
add_library(velto_imgui STATIC
  ${VELTO_IMGUI_DIR}/imgui.cpp ${VELTO_IMGUI_DIR}/imgui_draw.cpp
  ${VELTO_IMGUI_DIR}/imgui_tables.cpp ${VELTO_IMGUI_DIR}/imgui_widgets.cpp
  ${CMAKE_SOURCE_DIR}/framework/imgui/assert.cpp)
target_include_directories(velto_imgui SYSTEM PUBLIC ${VELTO_IMGUI_DIR})
target_include_directories(velto_imgui PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_definitions(velto_imgui PUBLIC IMGUI_USER_CONFIG="framework/imgui/config.h")
set_target_properties(velto_imgui PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

find_package(OpenGL REQUIRED)
add_library(velto_imgui_gl2 STATIC ${VELTO_IMGUI_DIR}/backends/imgui_impl_opengl2.cpp)
target_include_directories(velto_imgui_gl2 SYSTEM PUBLIC ${VELTO_IMGUI_DIR}/backends)
target_link_libraries(velto_imgui_gl2 PUBLIC velto_imgui OpenGL::GL)
set_target_properties(velto_imgui_gl2 PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
