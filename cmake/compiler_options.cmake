# Warning and sanitizer flags for every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic)
if(TIMERCHECK_WERROR)
  add_compile_options(-Werror)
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
  # Debian's hardening: checked libc calls where the optimiser can see the
  # buffer sizes, and relocations made read-only at start.
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro,-z,now)
endif()
