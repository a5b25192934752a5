# Cross-building for arm64 Linux with Debian's cross compiler, against the
# arm64 libraries of Debian's multiarch (libarchive-dev:arm64, libseccomp-dev:arm64).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The target's libraries and headers are Debian's multiarch ones in
# /usr/lib/<triple> and /usr/include/<triple>, which CMake searches by the
# library architecture; programs the build runs are the host's.
