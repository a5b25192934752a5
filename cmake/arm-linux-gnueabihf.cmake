# Cross-building for armhf Linux with Debian's cross compiler, against the
# armhf libraries of Debian's multiarch (libarchive-dev:armhf, libseccomp-dev:armhf).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
# The target's libraries and headers are Debian's multiarch ones in
# /usr/lib/<triple> and /usr/include/<triple>, which CMake searches by the
# library architecture; programs the build runs are the host's.
