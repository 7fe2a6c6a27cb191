# Installation of the Linux programs and the Debian packages, one per
# component:
#   Window       timercheck: the window, its desktop entry, metainfo and
#                icons (depends on Qt)
#   Report       timercheck-report: the report, its manual page, schema,
#                systemd units and example rules (no Qt, no X11)
#   Development  libtimercheck-dev: the component's headers, static library,
#                CMake package and pkg-config file (install_library.cmake)
# Each package carries Debian's documentation set in its own folder.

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
install(CODE "
  file(READ \"${PROJECT_SOURCE_DIR}/data/systemd/timercheck-report.service\" _unit)
  string(REPLACE \"@TIMERCHECK_BINDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\" _unit \"\${_unit}\")
  string(REPLACE \"@TIMERCHECK_LIBEXECDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}\" _unit \"\${_unit}\")
  file(WRITE \"${CMAKE_CURRENT_BINARY_DIR}/systemd/timercheck-report.service\" \"\${_unit}\")
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\" TYPE FILE
       FILES \"${CMAKE_CURRENT_BINARY_DIR}/systemd/timercheck-report.service\")
" COMPONENT Report)
install(FILES data/systemd/timercheck-report.timer DESTINATION lib/systemd/system COMPONENT Report)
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
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/conffiles "/etc/default/timercheck-report\n")
# The JSON document's schema, which the manual page points at.
install(FILES report/report.schema.json DESTINATION ${CMAKE_INSTALL_DATADIR}/timercheck COMPONENT Report)
# The alerting rules for Prometheus, as an example to copy.
install(FILES data/prometheus/timercheck-rules.yml DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/timercheck-report/examples
        COMPONENT Report)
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
if(TIMERCHECK_BUILD_WINDOW)
  install(FILES ${_docs}/timercheck.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Window)
endif()
install(FILES ${_docs}/timercheck-report.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Report)
# Each package's documentation set and lintian overrides (the packages are
# built by this project, not uploaded to Debian: no ITP bug to close).
# Each package as COMPONENT=PACKAGE.
set(_packages Report=timercheck-report Development=libtimercheck-dev)
if(TIMERCHECK_BUILD_WINDOW)
  list(PREPEND _packages Window=timercheck)
endif()
foreach(entry IN LISTS _packages)
  string(REPLACE "=" ";" pair ${entry})
  list(GET pair 0 _component)
  list(GET pair 1 _package)
  install(FILES data/debian/README ${_docs}/copyright ${_docs}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_package} COMPONENT ${_component})
  file(WRITE ${_docs}/lintian-${_package} "${_package}: initial-upload-closes-no-bugs\n")
  install(FILES ${_docs}/lintian-${_package} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME ${_package} COMPONENT ${_component})
endforeach()

# The .debs.
set(CPACK_PACKAGE_NAME timercheck)
set(CPACK_PACKAGE_VENDOR "The timercheck developers")
set(CPACK_PACKAGE_CONTACT "${TIMERCHECK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TIMERCHECK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "measures the high-resolution counter and one-second timer periods")
# Each package's Description: its summary, then paragraphs. One string
# each: CPack makes each line a continuation line and an empty one " ."
# (several quoted pieces would make a list, whose ';' separators would
# begin the lines).
string(CONCAT CPACK_COMPONENT_WINDOW_DESCRIPTION
    "shows the high-resolution counter and one-second timer periods in a window\n"
    "timercheck times a small fixed piece of work with the system's\n"
    "high-resolution counter at start-up and reports the counter's resolution\n"
    "and read cost. Its window then shows the date and time, a tick count and\n"
    "the length of each one-second timer period as the program measured it.")
string(CONCAT CPACK_COMPONENT_REPORT_DESCRIPTION
    "measures the high-resolution counter, clocks and timers on a terminal\n"
    "timercheck-report measures the counter's read cost, every clock of the\n"
    "machine and their consistency across CPUs, and how late timers wake, and\n"
    "says what the figures mean for the machine: as text, as JSON for scripts,\n"
    "or as metrics for Prometheus.\n"
    "\n"
    "A systemd service and timer, installed but not enabled, keep its metrics in\n"
    "the node exporter's textfile folder. It needs no display.")
string(CONCAT CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "high-resolution timing component of timercheck (development files)\n"
    "The timing component of timercheck: cTimer, which times intervals with\n"
    "the high-resolution counter, and Currency, its fixed-point figure. This\n"
    "package holds the headers, the static library, the CMake package\n"
    "(find_package(timercheck)) and the pkg-config file.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Report Development)
if(TIMERCHECK_BUILD_WINDOW)
  list(PREPEND CPACK_COMPONENTS_ALL Window)
endif()
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME timercheck)
set(CPACK_DEBIAN_REPORT_PACKAGE_NAME timercheck-report)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtimercheck-dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
if(CMAKE_CROSSCOMPILING)
  # dpkg-shlibdeps knows the host's libraries only: the report of another
  # architecture names what it links, as the native build finds it, and
  # its architecture by Debian's name.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_REPORT_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 7), libstdc++6 (>= 11)")
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  endif()
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# Native Wayland sessions need Qt's Wayland plugin; without it Qt runs
# through XWayland. The window's user may well want the report too.
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS "qt6-wayland, timercheck-report (= ${PROJECT_VERSION}-1)")
# The service writes into the node exporter's textfile folder; the report
# runs without it.
set(CPACK_DEBIAN_REPORT_PACKAGE_SUGGESTS prometheus-node-exporter)
# The maintainer scripts of a package with systemd units: daemon-reload,
# and deb-systemd-helper's record of the timer's links, which purge removes.
set(CPACK_DEBIAN_REPORT_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/data/debian/maintainer/postinst
                                              ${PROJECT_SOURCE_DIR}/data/debian/maintainer/prerm
                                              ${PROJECT_SOURCE_DIR}/data/debian/maintainer/postrm
                                              ${CMAKE_CURRENT_BINARY_DIR}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The package ships stripped binaries; debuggers take the build's. The
# compilers' .comment sections go too.
set(CPACK_STRIP_FILES ON)
foreach(entry IN LISTS _packages)
  string(REPLACE "=" ";" pair ${entry})
  list(GET pair 0 _component)
  if(_component STREQUAL "Development")
    continue()
  endif()
  list(GET pair 1 _program)
  install(CODE "
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${_program}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  " COMPONENT ${_component})
endforeach()
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/timercheck/timercheck")
include(CPack)
