# Installation of the Linux programs, with their desktop entry, metainfo,
# icon, manual pages and Debian documentation (the Runtime component, which
# the .deb holds). The library is install_library.cmake's.

set(TIMERCHECK_APP_ID io.github.timercheck.TimerCheck)

install(TARGETS timercheck timercheck-report RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
install(FILES data/${TIMERCHECK_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT Runtime)
install(FILES data/${TIMERCHECK_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT Runtime)
install(FILES data/${TIMERCHECK_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT Runtime)
# The same icon as PNGs, for desktops and tools without an SVG renderer.
install(DIRECTORY data/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT Runtime)
# The systemd service and timer that keep a Prometheus textfile of the
# report's metrics; installed, not enabled. The service names the program
# under the prefix that it is installed into (/usr in the .deb, whatever
# --prefix says to cmake --install), so it is written at install time, not
# at configure time.
install(CODE "
  file(READ \"${PROJECT_SOURCE_DIR}/data/systemd/timercheck-report.service\" _unit)
  string(REPLACE \"@TIMERCHECK_BINDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\" _unit \"\${_unit}\")
  file(WRITE \"${CMAKE_CURRENT_BINARY_DIR}/systemd/timercheck-report.service\" \"\${_unit}\")
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\" TYPE FILE
       FILES \"${CMAKE_CURRENT_BINARY_DIR}/systemd/timercheck-report.service\")
" COMPONENT Runtime)
install(FILES data/systemd/timercheck-report.timer DESTINATION lib/systemd/system COMPONENT Runtime)
# The JSON document's schema, which the manual page points at.
install(FILES report/report.schema.json DESTINATION ${CMAKE_INSTALL_DATADIR}/timercheck COMPONENT Runtime)
# The alerting rules for Prometheus, as an example to copy.
install(FILES data/prometheus/timercheck-rules.yml DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT Runtime)
# Debian's documentation set: the README, the machine-readable copyright
# file, the changelog and the manual page, the last two compressed as
# Debian wants them (gzip -9n: no name or time stamp, so builds repeat).
# Whoever builds the package for others sets the maintainer (name and an
# address that receives mail): -DTIMERCHECK_MAINTAINER="Name <address>".
set(TIMERCHECK_MAINTAINER "The timercheck developers <maintainers@timercheck.invalid>"
    CACHE STRING "The .deb's Maintainer field: the packager's name and mail address")
find_program(TIMERCHECK_GZIP gzip REQUIRED)
set(_docs ${CMAKE_CURRENT_BINARY_DIR}/docs)
# Writes `content` to `path` unless it holds that already, so that what
# is built from it is not built again.
function(timercheck_write_if_changed path content)
  if(EXISTS ${path})
    file(READ ${path} _old)
    if(_old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${path} "${content}")
endfunction()
# The changelog's trailers and the copyright file's Upstream-Contact name
# that maintainer, as the Maintainer field does.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/data/debian/changelog ${PROJECT_SOURCE_DIR}/data/debian/copyright)
file(READ data/debian/changelog _changelog)
string(REGEX REPLACE "\n -- [^\n]*>  " "\n -- ${TIMERCHECK_MAINTAINER}  " _changelog "${_changelog}")
timercheck_write_if_changed(${_docs}/changelog "${_changelog}")
file(READ data/debian/copyright _copyright)
string(REGEX REPLACE "\nUpstream-Contact: [^\n]*" "\nUpstream-Contact: ${TIMERCHECK_MAINTAINER}" _copyright "${_copyright}")
timercheck_write_if_changed(${_docs}/copyright "${_copyright}")
# The package's files carry the time of the latest changelog entry, so
# that two builds of the same source give the same .deb byte for byte
# (unless the builder sets SOURCE_DATE_EPOCH itself).
string(REGEX MATCH "\n -- [^\n]*>  ([^\n]+)" _ "${_changelog}")
execute_process(COMMAND date -u -d "${CMAKE_MATCH_1}" +%s OUTPUT_VARIABLE TIMERCHECK_SOURCE_DATE_EPOCH
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/cpack_project_config.cmake CONTENT [=[
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} "@TIMERCHECK_SOURCE_DATE_EPOCH@")
endif()
]=] @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack_project_config.cmake)
set(_pages timercheck.1 timercheck-report.1)
set(_compressed ${_docs}/changelog.Debian.gz)
set(_commands COMMAND ${TIMERCHECK_GZIP} -9n -c ${_docs}/changelog > ${_docs}/changelog.Debian.gz)
foreach(page IN LISTS _pages)
  list(APPEND _compressed ${_docs}/${page}.gz)
  list(APPEND _commands COMMAND ${TIMERCHECK_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/man/${page} > ${_docs}/${page}.gz)
endforeach()
list(TRANSFORM _pages PREPEND man/ OUTPUT_VARIABLE _page_sources)
add_custom_command(
  OUTPUT ${_compressed}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_docs}
  ${_commands}
  DEPENDS ${_docs}/changelog ${_page_sources}
  COMMENT "Compressing the changelog and the manual pages")
add_custom_target(timercheck_docs ALL DEPENDS ${_compressed})
install(FILES data/debian/README ${_docs}/copyright ${_docs}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)
install(FILES ${_docs}/timercheck.1.gz ${_docs}/timercheck-report.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
install(FILES data/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME timercheck COMPONENT Runtime)

# The .deb: the desktop program alone.
set(CPACK_PACKAGE_NAME timercheck)
set(CPACK_PACKAGE_VENDOR "The timercheck developers")
set(CPACK_PACKAGE_CONTACT "${TIMERCHECK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TIMERCHECK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "measures the high-resolution counter and one-second timer periods")
# One string: CPack makes each line a continuation line of the Description
# and an empty one " .". (Several quoted pieces would make a list, whose
# ';' separators would begin the lines.)
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "timercheck times a small fixed piece of work with the system's high-resolution\n"
    "counter at start-up and reports the counter's resolution and read cost. Its\n"
    "window then shows the date and time, a tick count and the length of each\n"
    "one-second timer period as the program measured it.\n"
    "\n"
    "timercheck-report makes the same check on a terminal, and measures how late\n"
    "timers wake, every clock of the machine and their consistency across CPUs,\n"
    "as text, as JSON for scripts, or as metrics for Prometheus, with a systemd\n"
    "timer that keeps them for the node exporter.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Native Wayland sessions need Qt's Wayland plugin; without it Qt runs
# through XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
# The service writes into the node exporter's textfile folder; the report
# runs without it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS prometheus-node-exporter)
# The maintainer scripts of a package with systemd units: daemon-reload,
# and deb-systemd-helper's record of the timer's links, which purge removes.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/data/debian/maintainer/postinst
                                       ${PROJECT_SOURCE_DIR}/data/debian/maintainer/prerm
                                       ${PROJECT_SOURCE_DIR}/data/debian/maintainer/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The package ships stripped binaries; debuggers take the build's. The
# compilers' .comment sections go too.
set(CPACK_STRIP_FILES ON)
install(CODE "
  foreach(program IN ITEMS timercheck timercheck-report)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
" COMPONENT Runtime)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/timercheck/timercheck")
include(CPack)
