# Cross-build for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu: the
# timing component and timercheck-report (the window needs a target Qt,
# which the preset leaves out), run under Debian's qemu-user by ctest.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu-aarch64 with the cross sysroot's loader and libraries. The loader
# must find the sysroot's own libc beside it: where arm64's multiarch
# runtime is installed too (libc6:arm64, which the arm64 Debian packages'
# build needs), the host's ld.so.cache would hand it that libc, of another
# build, and threads then hang.
find_program(TIMERCHECK_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
if(TIMERCHECK_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TIMERCHECK_QEMU_AARCH64} -L /usr/aarch64-linux-gnu
                                    -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)
endif()
