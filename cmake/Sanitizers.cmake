# Checked builds of the native target, each in a build folder of its own (scripts/sanitize.sh,
# scripts/fuzz.sh):
#   VELTO_SANITIZE  every library, plug-in and test with AddressSanitizer and
#                   UndefinedBehaviorSanitizer (gcc); any report ends the program with a failure.
#   VELTO_FUZZ      the same checks with clang's coverage for libFuzzer, and the fuzz harnesses of
#                   tests/fuzz.
# Neither applies to the Windows target.
option(VELTO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VELTO_FUZZ "Build the libFuzzer harnesses (clang), with the same sanitizers" OFF)

if(VELTO_SANITIZE OR VELTO_FUZZ)
  if(WIN32)
    message(FATAL_ERROR "VELTO_SANITIZE and VELTO_FUZZ are for the native Linux build only")
  endif()
  if(VELTO_SANITIZE AND VELTO_FUZZ)
    message(FATAL_ERROR "VELTO_SANITIZE and VELTO_FUZZ each need a build folder of their own")
  endif()
  if(VELTO_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VELTO_FUZZ needs clang (libFuzzer): configure with CMAKE_CXX_COMPILER=clang++")
  endif()
  # A report must fail the run rather than scroll past: undefined behaviour aborts like an ASan
  # finding does. gcc leaves a float converted to an integer it cannot hold out of "undefined";
  # it is asked for by name. Frame pointers keep the reports' stacks whole.
  set(VELTO_SANITIZER_FLAGS -fsanitize=address,undefined,float-cast-overflow
      -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer)
  if(VELTO_FUZZ)
    list(APPEND VELTO_SANITIZER_FLAGS -fsanitize=fuzzer-no-link)
  endif()
  # Placed after the build type's flags, so these win: -O1 compiles in a third of the time of
  # -O2 under the sanitizers, and line tables (-g1) are all that the reports' stacks need.
  add_compile_options(${VELTO_SANITIZER_FLAGS} -O1 -g1)
  add_link_options(-fsanitize=address,undefined)
endif()
