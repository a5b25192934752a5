# Installation and the Debian package.
include(GNUInstallDirs)

# The manual page names the installed files: as configured here for the
# build tree, and again at install time, when the prefix is known.
set(GAVREL_BIN_DIR ${CMAKE_INSTALL_FULL_BINDIR})
set(GAVREL_DATA_DIR ${CMAKE_INSTALL_FULL_DATADIR}/gavrel)
set(GAVREL_DOC_DIR ${CMAKE_INSTALL_FULL_DATAROOTDIR}/doc/gavrel)
configure_file(doc/gavrel.1.in ${PROJECT_BINARY_DIR}/gavrel.1 @ONLY)

# Debian wants the manual page and the changelog compressed, without a
# time stamp, and a copyright file beside the documentation.
find_program(GZIP gzip REQUIRED)
set(packaged ${PROJECT_BINARY_DIR}/packaged)
add_custom_command(
  OUTPUT ${packaged}/gavrel.1.gz ${packaged}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${packaged}
  COMMAND ${GZIP} -9n -c ${PROJECT_BINARY_DIR}/gavrel.1 > ${packaged}/gavrel.1.gz
  COMMAND ${GZIP} -9n -c ${PROJECT_SOURCE_DIR}/doc/changelog > ${packaged}/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/gavrel.1 ${PROJECT_SOURCE_DIR}/doc/changelog
  COMMENT "Compressing the manual page and the changelog")
add_custom_target(gavrel_docs ALL DEPENDS ${packaged}/gavrel.1.gz ${packaged}/changelog.gz)

set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/gavrel)
install(TARGETS gavrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(CODE "
  set(PROJECT_VERSION ${PROJECT_VERSION})
  set(GAVREL_BIN_DIR \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR})
  set(GAVREL_DATA_DIR \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/gavrel)
  set(GAVREL_DOC_DIR \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/doc/gavrel)
  configure_file(${PROJECT_SOURCE_DIR}/doc/gavrel.1.in ${packaged}/installed/gavrel.1 @ONLY)
  execute_process(COMMAND ${GZIP} -9nf ${packaged}/installed/gavrel.1 COMMAND_ERROR_IS_FATAL ANY)
")
install(FILES ${packaged}/installed/gavrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md ${packaged}/changelog.gz DESTINATION ${doc_dir})
install(FILES LICENSE DESTINATION ${doc_dir} RENAME copyright)
install(DIRECTORY examples/ DESTINATION ${doc_dir}/examples
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE
  PATTERN upload-check.sh EXCLUDE)
install(PROGRAMS examples/upload-check.sh DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/gavrel)
# The same script as a command on the PATH.
file(RELATIVE_PATH upload_check_target ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATAROOTDIR}/gavrel/upload-check.sh)
file(MAKE_DIRECTORY ${packaged})
file(CREATE_LINK ${upload_check_target} ${packaged}/gavrel-upload-check SYMBOLIC)
install(FILES ${packaged}/gavrel-upload-check DESTINATION ${CMAKE_INSTALL_BINDIR})
# A cross build carries the host build's GAVREL.COM.
set(GAVREL_PREBUILT_COM "" CACHE FILEPATH "GAVREL.COM to install, built elsewhere")
if(GAVREL_DOS)
  install(FILES ${PROJECT_BINARY_DIR}/GAVREL.COM DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/gavrel)
elseif(GAVREL_PREBUILT_COM)
  install(FILES ${GAVREL_PREBUILT_COM} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/gavrel)
endif()

set(CPACK_PACKAGE_NAME gavrel)
set(CPACK_PACKAGE_VENDOR "The Gavrel developers")
set(CPACK_PACKAGE_CONTACT "The Gavrel developers <gavrel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "check bulletin-board uploads for files on a list of suspect names")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Gavrel walks an unpacked upload, or reads an uploaded archive in place
(zip, 7z, RAR, LHA, CAB, tar, ISO 9660, cpio, ar), and reports every file
whose base name is on a list of suspect names, and picks up the upload's
FILE_ID.DIZ and DESC.SDI description files. Entries are seen by MS-DOS
short names. It never follows links inside the upload, never opens pipes
or devices and never unpacks an archive to disk.

The package also carries GAVREL.COM, the same scanner for MS-DOS.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A cross build's package is for its target, not for the machine building it.
set(GAVREL_DEB_ARCHITECTURE "" CACHE STRING "the Debian architecture of the package (empty: this machine's)")
if(GAVREL_DEB_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${GAVREL_DEB_ARCHITECTURE})
endif()
# Loaded at run time, so the library scan can't see them: libunarr reads
# RAR 1.5 to 4 (liblhasa, for LZH, is linked in).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libarchive13, libunarr1")
# upload-check.sh tests each archive with its own format's tool, and unpacks
# with arj, nomarch and unar what libarchive can't read.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "unzip, p7zip-full | 7zip, unar, arj, nomarch, bzip2, xz-utils, zstd, lz4, cpio")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# `cpack -G DEB` makes the ARM builds' packages too, beside this one
# (cmake/arm.cmake, cmake/cpack-arm.cmake).
set(CPACK_GAVREL_ARM_BUILDS "")
foreach(arch IN LISTS GAVREL_ARM_BUILDS)
  list(APPEND CPACK_GAVREL_ARM_BUILDS ${PROJECT_BINARY_DIR}/${arch})
endforeach()
set(CPACK_GAVREL_ARM_PACKAGING ${PROJECT_SOURCE_DIR}/cmake/cpack-arm.cmake)
# `cpack -G ZIP` makes the release for Windows (cmake/windows.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack-generators.cmake)
include(CPack)
