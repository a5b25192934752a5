# Run by `cpack -G DEB` once this build's package is made: each ARM
# build's own cpack makes its package in its folder, which is copied here
# beside this one.
foreach(build IN LISTS CPACK_GAVREL_ARM_BUILDS)
  message(STATUS "Making the package of ${build}")
  file(GLOB old ${build}/*.deb)
  if(old)
    file(REMOVE ${old})
  endif()
  execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G DEB
    WORKING_DIRECTORY ${build} RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE said)
  file(GLOB made ${build}/*.deb)
  if(failed OR NOT made)
    message(FATAL_ERROR "The package of ${build} was not made:\n${said}")
  endif()
  file(COPY ${made} DESTINATION ${CPACK_PACKAGE_DIRECTORY})
  message(STATUS "- package: ${made} copied to ${CPACK_PACKAGE_DIRECTORY}")
endforeach()
