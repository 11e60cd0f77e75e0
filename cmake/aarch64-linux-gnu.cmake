# Cross build for 64-bit ARM Linux with Debian's cross compiler and the arm64
# packages of the libraries (multiarch, under /usr/lib/aarch64-linux-gnu);
# ctest and the tests start every program of the build through qemu's
# user-mode emulator:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# Debian packages: g++-aarch64-linux-gnu qemu-user-static and, after
# `dpkg --add-architecture arm64`, zlib1g-dev:arm64 libgtest-dev:arm64
# libstdc++6:arm64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Libraries and CMake packages are then looked for in the target's multiarch
# folders (/usr/lib/aarch64-linux-gnu), never in the build machine's.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# The programs run with Debian's arm64 C library, loader and all, as on an
# arm64 Debian machine: the emulator looks for files at their own paths
# (-L /). The cross compiler's C library under /usr/aarch64-linux-gnu is of
# another release than the arm64 packages', and its loader with their C
# library hangs in fork().
find_program(SUITE_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${SUITE_QEMU_AARCH64} -L /)
