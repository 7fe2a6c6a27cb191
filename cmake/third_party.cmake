# The header-only libraries of timercheck-report, from Debian's packages:
# CLI11 (libcli11-dev) for its options, nlohmann/json (nlohmann-json3-dev)
# for its JSON. A native build finds them in /usr/include. The Windows
# cross-build must not search /usr/include, whose C headers are glibc's,
# so it gets a folder of links to just these two.
set(_headers CLI/CLI.hpp nlohmann/json.hpp)
add_library(timercheck_third_party INTERFACE)
foreach(header IN LISTS _headers)
  if(NOT EXISTS /usr/include/${header})
    message(FATAL_ERROR "/usr/include/${header} is missing: install libcli11-dev and nlohmann-json3-dev")
  endif()
endforeach()
if(CMAKE_CROSSCOMPILING)
  set(_staged ${CMAKE_BINARY_DIR}/third_party/include)
  file(MAKE_DIRECTORY ${_staged})
  foreach(folder IN ITEMS CLI nlohmann)
    if(NOT EXISTS ${_staged}/${folder})
      file(CREATE_LINK /usr/include/${folder} ${_staged}/${folder} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(timercheck_third_party SYSTEM INTERFACE ${_staged})
endif()
