# Warning and sanitizer flags for every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic)
if(TIMERCHECK_WERROR)
  add_compile_options(-Werror)
endif()
# Every library instrumented for the fuzzers' coverage (clang only); the
# fuzzers themselves link libFuzzer (tests/fuzz/).
option(TIMERCHECK_FUZZ "Build the libFuzzer targets (clang)" OFF)
if(TIMERCHECK_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(TIMERCHECK_SANITIZE)
  set(_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${_san})
  add_link_options(${_san})
endif()
if(WIN32)
  # The executables' PE header names the oldest Windows they run on: 8
  # (6.2), the first with every call they import (such as
  # GetSystemTimePreciseAsFileTime), rather than MinGW's default of XP.
  add_link_options(-Wl,--major-os-version,6,--minor-os-version,2,--major-subsystem-version,6,--minor-subsystem-version,2)
endif()
if(NOT WIN32)
  # Debian's hardening, as dpkg-buildflags gives it: a stack protector for
  # functions with arrays or addresses taken, checked libc calls where the
  # optimiser can see the buffer sizes, no format string that is not a
  # literal, relocations made read-only at start. The executables are
  # position-independent by the compilers' own default on Debian; asking
  # CMake for it would compile them -fPIE after the -fPIC that Qt
  # demands, and break its signals' function-pointer comparisons.
  # Beyond bookworm's defaults, what later Debian releases add: probes of
  # large stack frames. (Marked branch targets, -fcf-protection, cannot
  # reach the program: bookworm's own start files lack them.)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security -fstack-clash-protection
                      $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro,-z,now)
endif()

# The component's and the platform layer's sources are compiled once, for
# the programs and the installed library alike: position-independent, so
# that the library links into a shared one, and, where the build
# optimises at link time, as fat objects. The programs' link-time
# optimisation reads their bytecode (the counter read inlined into the
# report's loop); every other linker reads their code. The installed
# archive is stripped of the bytecode (timing/), which only this
# compiler's own version could read.
set(TIMERCHECK_FAT_LTO OFF)
if(CMAKE_INTERPROCEDURAL_OPTIMIZATION AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(TIMERCHECK_FAT_LTO ON)
endif()
function(timercheck_shared_objects target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(TIMERCHECK_FAT_LTO)
    set_target_properties(${target} PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF)
    target_compile_options(${target} PRIVATE -flto=auto -ffat-lto-objects)
  endif()
endfunction()
