# Installation: the program with its desktop entry, metainfo and icon (the
# Runtime component, which the .deb holds), and the timing component as a
# library with its headers and a CMake package (the Development component):
#   find_package(timercheck CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE timercheck::timing)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TIMERCHECK_APP_ID io.github.timercheck.TimerCheck)

install(TARGETS timercheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
install(FILES data/${TIMERCHECK_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT Runtime)
install(FILES data/${TIMERCHECK_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT Runtime)
install(FILES data/${TIMERCHECK_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT Runtime)
install(FILES LICENSE README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)

# The library's public headers keep their folder names, under
# include/timercheck, so code includes them as in this tree.
install(FILES timing/currency.h timing/errors.h timing/ctimer.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/timercheck/timing COMPONENT Development)
install(FILES platform/types.h platform/text.h platform/clock.h platform/kernel32.h platform/message_box.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/timercheck/platform COMPONENT Development)
install(TARGETS timercheck_timing_lib EXPORT timercheckTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(EXPORT timercheckTargets NAMESPACE timercheck::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/timercheck COMPONENT Development)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/timercheckConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES cmake/timercheckConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/timercheckConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/timercheck COMPONENT Development)

# The .deb: the desktop program alone.
set(CPACK_PACKAGE_NAME timercheck)
set(CPACK_PACKAGE_VENDOR "The timercheck developers")
set(CPACK_PACKAGE_CONTACT "The timercheck developers <maintainers@timercheck.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "measures the high-resolution counter and one-second timer periods")
set(CPACK_PACKAGE_DESCRIPTION
    "timercheck times a small fixed piece of work with the system's high-resolution\n"
    "counter at start-up and reports the counter's resolution and read cost. Its\n"
    "window then shows the date and time, a tick count and the length of each\n"
    "one-second timer period as the program measured it.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/timercheck/timercheck")
include(CPack)
