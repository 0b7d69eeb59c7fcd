# 64-bit ARM Linux with Debian's cross compiler and its arm64 libraries.
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/arm64.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Libraries come from the target's multi-arch folder.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# pkg-config reads the target's .pc files and none of the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
# Programs the build runs (the generators of data.pod and of the help pages) and the tests
# run through the target emulator, so the generators need no second build for this machine.
# They load the target's C library from its multi-arch folder, as the -dev packages install
# it; qemu's -L with the cross toolchain's folder would pair that library with the older
# loader there, and the first thread started would crash.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
# Debian's cross compilers do not find lld, so these builds link with the toolchain's own
# linker and leave the frame's symbols where it puts them.
