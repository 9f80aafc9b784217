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
