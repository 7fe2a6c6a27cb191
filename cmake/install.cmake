# Installation of the Linux programs, one component for each of the
# Debian packages that debian/ makes of them (debian/*.install):
#   Window       timercheck: the window, its desktop entry, metainfo and
#                icons (depends on Qt)
#   Report       timercheck-report: the report, its manual page, schema,
#                systemd units, settings and example rules (no Qt, no X11)
#   Development  libtimercheck-dev: the component's headers, static library,
#                CMake package and pkg-config file (install_library.cmake)

set(TIMERCHECK_APP_ID io.github.timercheck.TimerCheck)

install(TARGETS timercheck-report RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Report)
# The window and its desktop files, where it is built.
if(TIMERCHECK_BUILD_WINDOW)
  install(TARGETS timercheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Window)
  install(FILES data/${TIMERCHECK_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT Window)
  install(FILES data/${TIMERCHECK_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT Window)
  install(FILES data/${TIMERCHECK_APP_ID}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT Window)
  # The same icon as PNGs, for desktops and tools without an SVG renderer.
  install(DIRECTORY data/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT Window)
endif()
# The systemd service and timer that keep a Prometheus textfile of the
# report's metrics; installed, not enabled. The service names the program
# under the prefix that it is installed into (/usr in the .deb, whatever
# --prefix says to cmake --install), so it is written at install time, not
# at configure time.
# Where the units go: under the prefix, or where the system's own are
# (Debian 12 keeps packaged units in /lib/systemd/system).
set(TIMERCHECK_SYSTEMD_UNITDIR lib/systemd/system
    CACHE STRING "The folder of the systemd units, under the prefix unless absolute")
if(IS_ABSOLUTE "${TIMERCHECK_SYSTEMD_UNITDIR}")
  set(_unitdir "${TIMERCHECK_SYSTEMD_UNITDIR}")
else()
  set(_unitdir "\${CMAKE_INSTALL_PREFIX}/${TIMERCHECK_SYSTEMD_UNITDIR}")
endif()
install(CODE "
  file(READ \"${PROJECT_SOURCE_DIR}/data/systemd/timercheck-report.service\" _unit)
  string(REPLACE \"@TIMERCHECK_BINDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\" _unit \"\${_unit}\")
  string(REPLACE \"@TIMERCHECK_LIBEXECDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}\" _unit \"\${_unit}\")
  file(WRITE \"${CMAKE_CURRENT_BINARY_DIR}/systemd/timercheck-report.service\" \"\${_unit}\")
  file(INSTALL DESTINATION \"${_unitdir}\" TYPE FILE
       FILES \"${CMAKE_CURRENT_BINARY_DIR}/systemd/timercheck-report.service\"
             \"${PROJECT_SOURCE_DIR}/data/systemd/timercheck-report.timer\")
" COMPONENT Report)
# The service's privileged steps around the run: the textfile folder's
# check, and the copy of the run's files into it.
install(PROGRAMS data/systemd/timercheck-report-publish DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/timercheck-report
        RENAME publish COMPONENT Report)
# An admin's settings of the service (a conffile): the report's options and
# the textfile folder, commented out at their defaults. In /etc under the
# prefix /usr (the .deb), as GNUInstallDirs places it; under any other
# prefix, in its etc folder. Decided at install time, as the service is.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(_etc /etc)
  else()
    set(_etc \"\${CMAKE_INSTALL_PREFIX}/etc\")
  endif()
  file(INSTALL DESTINATION \"\${_etc}/default\" TYPE FILE FILES \"${PROJECT_SOURCE_DIR}/data/default/timercheck-report\")
" COMPONENT Report)
# The JSON documents' schemas, a run's and a comparison's, which the manual
# page points at.
install(FILES report/report.schema.json report/compare.schema.json DESTINATION ${CMAKE_INSTALL_DATADIR}/timercheck
        COMPONENT Report)
# The alerting rules for Prometheus, as an example to copy.
install(FILES data/prometheus/timercheck-rules.yml DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/timercheck-report/examples
        COMPONENT Report)
# The manual pages, compressed as Debian wants them (gzip -9n: no name or
# time stamp, so that builds repeat).
find_program(TIMERCHECK_GZIP gzip REQUIRED)
set(_docs ${CMAKE_CURRENT_BINARY_DIR}/docs)
set(_pages timercheck.1 timercheck-report.1)
set(_compressed)
set(_commands)
foreach(page IN LISTS _pages)
  list(APPEND _compressed ${_docs}/${page}.gz)
  list(APPEND _commands COMMAND ${TIMERCHECK_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/man/${page} > ${_docs}/${page}.gz)
endforeach()
list(TRANSFORM _pages PREPEND man/ OUTPUT_VARIABLE _page_sources)
add_custom_command(
  OUTPUT ${_compressed}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_docs}
  ${_commands}
  DEPENDS ${_page_sources}
  COMMENT "Compressing the manual pages")
add_custom_target(timercheck_docs ALL DEPENDS ${_compressed})
if(TIMERCHECK_BUILD_WINDOW)
  install(FILES ${_docs}/timercheck.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Window)
endif()
install(FILES ${_docs}/timercheck-report.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Report)
