# The timing component as a library for other programs (the Development
# component; no toolkit): the static library timercheck-timing with its
# headers, a CMake package and a pkg-config file.
#   find_package(timercheck CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE timercheck::timing)
# or
#   c++ -std=c++20 app.cpp $(pkg-config --cflags --libs timercheck-timing)
include(CMakePackageConfigHelpers)

# The public headers under the project's own name, as
# <timercheck/timing/ctimer.h>: the include folder is include/, so that a
# user's own platform/ or timing/ headers never meet them. They include
# each other by relative paths. The counter calls (platform/kernel32.h)
# are the library's own business and are not installed.
install(FILES timing/currency.h timing/errors.h timing/ctimer.h timing/stopwatch.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/timercheck/timing COMPONENT Development)
install(FILES platform/types.h platform/text.h platform/clock.h platform/message_box.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/timercheck/platform COMPONENT Development)
install(TARGETS timercheck_timing_lib EXPORT timercheckTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(EXPORT timercheckTargets NAMESPACE timercheck::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/timercheck COMPONENT Development)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/timercheckConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES cmake/timercheckConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/timercheckConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/timercheck COMPONENT Development)

# The pkg-config file finds the prefix from its own place, so the install
# can be moved or put under any --prefix.
set(_pcdir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(TIMERCHECK_PC_UP .)
  set(TIMERCHECK_PC_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR})
  set(TIMERCHECK_PC_INCLUDEDIR ${CMAKE_INSTALL_FULL_INCLUDEDIR})
else()
  file(RELATIVE_PATH TIMERCHECK_PC_UP /${_pcdir} /)
  set(TIMERCHECK_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(TIMERCHECK_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(cmake/timercheck-timing.pc.in ${CMAKE_CURRENT_BINARY_DIR}/timercheck-timing.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/timercheck-timing.pc DESTINATION ${_pcdir} COMPONENT Development)
