# Read by cpack for each generator: the zip is the release for Windows,
# its own component alone; the .deb takes every other install, and the
# ARM builds' packages are made beside it.
if(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL windows)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_ARCHIVE_FILE_NAME gavrel-${CPACK_PACKAGE_VERSION}-windows)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
  set(CPACK_STRIP_FILES OFF)
endif()
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_GAVREL_ARM_BUILDS)
  set(CPACK_POST_BUILD_SCRIPTS ${CPACK_GAVREL_ARM_PACKAGING})
endif()
