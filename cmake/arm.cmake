# gavrel for the boards' ARM machines, arm64 and armhf: this same project
# cross-built for each as a project of its own in arm64/ and armhf/ of
# the build folder, with the toolchain in cmake/<triple>.cmake and the
# target's libarchive and libseccomp from Debian's multiarch. It builds
# the program, the test libraries its runs preload (with the tests), and
# its .deb, which `cpack -G DEB` here makes beside this build's. Where a
# target's cross compiler or libraries are missing it is not built, and
# the configure says so.
include(ExternalProject)
set(GAVREL_ARM_BUILDS "")
foreach(target "arm64;aarch64-linux-gnu" "armhf;arm-linux-gnueabihf")
  list(GET target 0 arch)
  list(GET target 1 triple)
  find_program(GAVREL_${arch}_CXX ${triple}-g++)
  if(NOT GAVREL_${arch}_CXX)
    message(STATUS "gavrel for ${arch} is not built: no ${triple}-g++ (apt-get install g++-${triple})")
    continue()
  endif()
  set(missing "")
  foreach(library archive seccomp)
    if(NOT EXISTS /usr/lib/${triple}/lib${library}.so)
      string(APPEND missing " lib${library}-dev:${arch}")
    endif()
  endforeach()
  if(missing)
    message(STATUS "gavrel for ${arch} is not built: no ${triple} libraries (dpkg --add-architecture ${arch}; "
                   "apt-get update; apt-get install${missing})")
    continue()
  endif()
  set(com_args "")
  set(com_depends "")
  if(GAVREL_DOS)
    set(com_args -DGAVREL_PREBUILT_COM=${PROJECT_BINARY_DIR}/GAVREL.COM)
    set(com_depends gavrel_com)
  endif()
  ExternalProject_Add(gavrel_${arch}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${PROJECT_BINARY_DIR}/${arch}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/${triple}.cmake
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DGAVREL_TESTS=OFF -DGAVREL_TEST_SHIMS=${GAVREL_TESTS} -DGAVREL_DOS=OFF -DGAVREL_WINDOWS=OFF
      -DGAVREL_WERROR=${GAVREL_WERROR}
      -DGAVREL_DEB_ARCHITECTURE=${arch}
      ${com_args}
    DEPENDS ${com_depends}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${PROJECT_BINARY_DIR}/${arch}/gavrel)
  list(APPEND GAVREL_ARM_BUILDS ${arch})
endforeach()
