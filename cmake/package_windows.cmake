# The Windows release: timercheck-<version>-win64.zip, made by
# `cpack -G ZIP` in the Windows build. It holds timercheck.exe and the
# console program timercheck-report.exe, stripped, each with its debug
# information beside it as <exe>.debug (which debuggers find through the
# exe's .gnu_debuglink), a README for the zip, the LICENSE and the notices
# of what is compiled in (NOTICES.txt: CLI11, nlohmann/json, winpthreads).
install(TARGETS timercheck timercheck-report RUNTIME DESTINATION . COMPONENT Runtime)
# A README made for the zip: the project's links to pictures it lacks.
install(FILES data/windows/README.md data/windows/NOTICES.txt LICENSE DESTINATION . COMPONENT Runtime)
install(CODE "
  set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  foreach(exe IN ITEMS timercheck.exe timercheck-report.exe)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug \${exe} \${exe}.debug
                    WORKING_DIRECTORY \"\${dir}\" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-all --add-gnu-debuglink=\${exe}.debug \${exe}
                    WORKING_DIRECTORY \"\${dir}\" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
" COMPONENT Runtime)

set(CPACK_PACKAGE_NAME timercheck)
set(CPACK_PACKAGE_VENDOR "The timercheck developers")
set(CPACK_PACKAGE_FILE_NAME timercheck-${PROJECT_VERSION}-win64)
set(CPACK_GENERATOR ZIP)
# The programs alone: the library's Development component stays out.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Runtime;/")
include(CPack)
