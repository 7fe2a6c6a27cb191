# The Windows release, made by `cpack -G ZIP` in the Windows build: two
# zips that unpack into the same folder, timercheck-<version>-win64/.
#   timercheck-<version>-win64.zip          timercheck.exe and the console
#       program timercheck-report.exe, stripped, a README for the zip, the
#       LICENSE and the notices of what is compiled in (NOTICES.txt: CLI11,
#       nlohmann/json, winpthreads, the MinGW-w64 runtime, GCC's runtime).
#   timercheck-<version>-win64-symbols.zip  their debug information as
#       <exe>.debug (DWARF), which gdb finds through the exe's
#       .gnu_debuglink once it lies beside the exe. GCC writes no PDB.
# Each exe is split after it is linked: the build's own exe keeps its
# debug information, for the tests and for debugging in the build folder.
set(_release timercheck-${PROJECT_VERSION}-win64)
set(_split ${CMAKE_BINARY_DIR}/release)
set(_outputs)
foreach(target IN ITEMS timercheck timercheck-report)
  set(_exe ${_split}/${target}.exe)
  add_custom_command(
    OUTPUT ${_exe} ${_exe}.debug
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_split}
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${_exe}.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${_exe}.debug $<TARGET_FILE:${target}> ${_exe}
    DEPENDS ${target}
    COMMENT "Splitting ${target}.exe into the stripped exe and its debug information"
    VERBATIM)
  list(APPEND _outputs ${_exe} ${_exe}.debug)
  install(PROGRAMS ${_exe} DESTINATION ${_release} COMPONENT Runtime)
  install(FILES ${_exe}.debug DESTINATION ${_release} COMPONENT Symbols)
endforeach()
add_custom_target(timercheck_release ALL DEPENDS ${_outputs})
# A README made for the zip: the project's links to pictures it lacks.
install(FILES data/windows/README.md data/windows/NOTICES.txt LICENSE DESTINATION ${_release} COMPONENT Runtime)

set(CPACK_PACKAGE_NAME timercheck)
set(CPACK_PACKAGE_VENDOR "The timercheck developers")
set(CPACK_GENERATOR ZIP)
# The programs and their symbols, a zip each; the library's Development
# component stays out. Each zip's folder is the release's own (above), so
# that both unpack into one.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Symbols)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_ARCHIVE_RUNTIME_FILE_NAME ${_release})
set(CPACK_ARCHIVE_SYMBOLS_FILE_NAME ${_release}-symbols)
include(CPack)
