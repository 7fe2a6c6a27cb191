# The Windows release: timercheck-<version>-win64.zip, made by
# `cpack -G ZIP` in the Windows build. It holds timercheck.exe stripped, its
# debug information as timercheck.exe.debug (which debuggers find through
# the exe's .gnu_debuglink), the README and the LICENSE.
install(TARGETS timercheck RUNTIME DESTINATION . COMPONENT Runtime)
install(FILES README.md LICENSE DESTINATION . COMPONENT Runtime)
install(CODE "
  set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug timercheck.exe timercheck.exe.debug
                  WORKING_DIRECTORY \"\${dir}\" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-all --add-gnu-debuglink=timercheck.exe.debug
                          timercheck.exe
                  WORKING_DIRECTORY \"\${dir}\" COMMAND_ERROR_IS_FATAL ANY)
" COMPONENT Runtime)

set(CPACK_PACKAGE_NAME timercheck)
set(CPACK_PACKAGE_VENDOR "The timercheck developers")
set(CPACK_PACKAGE_FILE_NAME timercheck-${PROJECT_VERSION}-win64)
set(CPACK_GENERATOR ZIP)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_COMPONENTS_ALL Runtime)
include(CPack)
