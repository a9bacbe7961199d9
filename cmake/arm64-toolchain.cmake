# Cross build for 64-bit Arm Linux with Debian's aarch64 compilers, against an arm64 root made by
# scripts/cross-arm64.sh (Debian's arm64 packages unpacked into a folder). Programs built here run
# under qemu-user with that root as their library prefix.
#   cmake -S . -B build/arm64/test -DCMAKE_TOOLCHAIN_FILE=cmake/arm64-toolchain.cmake \
#     -DPEXI_ARM64_SYSROOT=<root> -DPEXI_HOST_TOOLS_DIR=<a native build folder>
# The native folder gives the project's own generators (cmake/PexiCross.cmake); moc, rcc, uic and
# protoc are the host's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

# The values reach the compiler checks' projects too.
if(NOT PEXI_ARM64_SYSROOT AND DEFINED ENV{PEXI_ARM64_SYSROOT})
  set(PEXI_ARM64_SYSROOT "$ENV{PEXI_ARM64_SYSROOT}")
endif()
if(NOT PEXI_ARM64_SYSROOT)
  get_filename_component(PEXI_ARM64_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build/arm64/sysroot" ABSOLUTE)
endif()
if(NOT EXISTS "${PEXI_ARM64_SYSROOT}/usr/include/aarch64-linux-gnu")
  message(FATAL_ERROR "No arm64 root at ${PEXI_ARM64_SYSROOT}: scripts/cross-arm64.sh makes one")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PEXI_ARM64_SYSROOT)

set(CMAKE_SYSROOT "${PEXI_ARM64_SYSROOT}")
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc-12)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++-12)

# Libraries, headers and packages from the arm64 root only; programs (python3, protoc, sox) from
# the host.
set(CMAKE_FIND_ROOT_PATH "${PEXI_ARM64_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${PEXI_ARM64_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
  "${PEXI_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${PEXI_ARM64_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The libraries' own dependencies are found in the root when linking.
set(link_flags "-Wl,-rpath-link,${PEXI_ARM64_SYSROOT}/lib/aarch64-linux-gnu:${PEXI_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu")
# The cross compiler looks for lld (-fuse-ld=lld, the sanitised builds) only among its own
# programs: a folder with a link to it is added to them.
find_program(PEXI_LLD_PROGRAM ld.lld)
if(PEXI_LLD_PROGRAM)
  set(lld_dir "${PEXI_ARM64_SYSROOT}/.pexi-lld")
  if(NOT EXISTS "${lld_dir}/ld.lld")
    file(MAKE_DIRECTORY "${lld_dir}")
    file(CREATE_LINK "${PEXI_LLD_PROGRAM}" "${lld_dir}/ld.lld" SYMBOLIC)
  endif()
  string(APPEND link_flags " -B${lld_dir}")
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "${link_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${link_flags}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${link_flags}")

find_program(PEXI_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(PEXI_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${PEXI_QEMU_AARCH64};-L;${PEXI_ARM64_SYSROOT}")
endif()
