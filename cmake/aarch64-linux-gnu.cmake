# Cross build for 64-bit ARM Linux with Debian's cross compiler and the arm64
# packages of the libraries (multiarch, under /usr/lib/aarch64-linux-gnu);
# ctest and the tests start every program of the build through qemu's
# user-mode emulator:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#         -DSUITE_AARCH64_ROOT=<folder>
# Debian packages: g++-aarch64-linux-gnu qemu-user-static and, after
# `dpkg --add-architecture arm64`, zlib1g-dev:arm64 libdeflate-dev:arm64
# libgtest-dev:arm64 libstdc++6:arm64. ISA-L's arm64 packages (libisal2,
# libisal-dev) are not Multi-Arch: installed, they would remove the build
# machine's own. They are unpacked with `dpkg-deb -x` into a folder of their
# own, SUITE_AARCH64_ROOT (.ci/cross-aarch64.sh does it), which is searched
# before the system's folders.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Libraries and CMake packages are then looked for in the target's multiarch
# folders (/usr/lib/aarch64-linux-gnu), never in the build machine's.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
if(SUITE_AARCH64_ROOT)
  set(CMAKE_FIND_ROOT_PATH ${SUITE_AARCH64_ROOT})
  set(suite_aarch64_files ${SUITE_AARCH64_ROOT})
  # A system folder to the programs (see the emulator below), which
  # therefore get no run path to it.
  set(CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES ${SUITE_AARCH64_ROOT}/usr/lib/aarch64-linux-gnu)
else()
  set(suite_aarch64_files /)
endif()

# The programs run with Debian's arm64 C library, loader and all, as on an
# arm64 Debian machine: the emulator looks for each file first under
# SUITE_AARCH64_ROOT, then at its own path (-L), so the unpacked libraries
# are found where their packages would have installed them. The cross
# compiler's C library under /usr/aarch64-linux-gnu is of another release
# than the arm64 packages', and its loader with their C library hangs in
# fork().
find_program(SUITE_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${SUITE_QEMU_AARCH64} -L ${suite_aarch64_files})
