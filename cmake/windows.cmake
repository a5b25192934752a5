# gavrel.exe: the same scanner as a Windows console program, cross-built
# with MinGW-w64 as a project of its own in windows/ of the build folder.
# Without the cross compiler it is not built, and the configure says so.
find_program(GAVREL_MINGW_CXX x86_64-w64-mingw32-g++-posix)
set(GAVREL_EXE ${PROJECT_BINARY_DIR}/gavrel.exe)
if(NOT GAVREL_MINGW_CXX)
  message(STATUS "gavrel.exe is not built: no x86_64-w64-mingw32-g++ (apt-get install g++-mingw-w64-x86-64)")
  set(GAVREL_EXE "")
  return()
endif()

# libarchive cross-built from Debian's source by scripts/windows-libarchive.sh.
set(GAVREL_WINDOWS_LIBARCHIVE ${PROJECT_SOURCE_DIR}/deps/windows CACHE PATH
    "libarchive cross-built for Windows (scripts/windows-libarchive.sh makes it)")
if(NOT EXISTS ${GAVREL_WINDOWS_LIBARCHIVE}/libs.txt OR NOT EXISTS ${GAVREL_WINDOWS_LIBARCHIVE}/lib/liblhasa.a)
  message(STATUS "gavrel.exe is not built: no libarchive and liblhasa for Windows in ${GAVREL_WINDOWS_LIBARCHIVE} "
                 "(bash scripts/windows-libarchive.sh ${GAVREL_WINDOWS_LIBARCHIVE})")
  set(GAVREL_EXE "")
  return()
endif()

include(ExternalProject)
string(REPLACE ";" "|" core_sources "${GAVREL_CORE_SOURCES}")
ExternalProject_Add(gavrel_exe
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/src/platform/windows
  BINARY_DIR ${PROJECT_BINARY_DIR}/windows
  LIST_SEPARATOR |
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DGAVREL_SOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DGAVREL_GENERATED=${GAVREL_GENERATED}
    -DGAVREL_CORE_SOURCES=${core_sources}
    -DGAVREL_LIBARCHIVE=${GAVREL_WINDOWS_LIBARCHIVE}
    -DGAVREL_WERROR=${GAVREL_WERROR}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy_if_different <BINARY_DIR>/gavrel.exe ${GAVREL_EXE}
  BUILD_BYPRODUCTS ${PROJECT_BINARY_DIR}/windows/gavrel.exe ${GAVREL_EXE})

# The release for Windows beside the .deb, made by `cpack -G ZIP`: a zip
# of one folder, gavrel.exe stripped, the manual as text written for
# Windows (rendered with -rwindows=1), the README and UPCHECK.CMD, the text
# files with CR LF line ends. It is a component of its own that no other
# install takes.
find_program(GAVREL_GROFF groff)
find_program(GAVREL_MINGW_STRIP x86_64-w64-mingw32-strip)
if(NOT GAVREL_GROFF OR NOT GAVREL_MINGW_STRIP)
  message(STATUS "The Windows zip is not made: no groff for the manual as text, or no x86_64-w64-mingw32-strip "
                 "(apt-get install groff-base binutils-mingw-w64-x86-64)")
  return()
endif()
set(zip_dir ${PROJECT_BINARY_DIR}/windows-zip)
set(GAVREL_WINDOWS_MANUAL ${zip_dir}/gavrel.txt)
file(MAKE_DIRECTORY ${zip_dir})
add_custom_command(
  OUTPUT ${GAVREL_WINDOWS_MANUAL}
  COMMAND sh -c "\"$0\" -K utf8 -man -rwindows=1 -Tutf8 -P-cbu \"$1\" > \"$2\""
          ${GAVREL_GROFF} ${PROJECT_BINARY_DIR}/gavrel.1 ${zip_dir}/gavrel-lf.txt
  COMMAND ${CMAKE_COMMAND} -DIN=${zip_dir}/gavrel-lf.txt -DOUT=${GAVREL_WINDOWS_MANUAL}
          -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
  DEPENDS ${PROJECT_BINARY_DIR}/gavrel.1 ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
  COMMENT "The manual as text for Windows, for the zip"
  VERBATIM)
set(zip_texts)
foreach(text README.md examples/UPCHECK.CMD)
  get_filename_component(name ${text} NAME)
  add_custom_command(
    OUTPUT ${zip_dir}/${name}
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/${text} -DOUT=${zip_dir}/${name}
            -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/${text} ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
    COMMENT "${name} with CR LF line ends for the Windows zip"
    VERBATIM)
  list(APPEND zip_texts ${zip_dir}/${name})
endforeach()
add_custom_command(
  OUTPUT ${zip_dir}/gavrel.exe
  COMMAND ${GAVREL_MINGW_STRIP} -o ${zip_dir}/gavrel.exe ${GAVREL_EXE}
  DEPENDS gavrel_exe ${GAVREL_EXE}
  COMMENT "gavrel.exe stripped for the Windows zip"
  VERBATIM)
add_custom_target(gavrel_windows_zip_files ALL DEPENDS ${GAVREL_WINDOWS_MANUAL} ${zip_texts} ${zip_dir}/gavrel.exe)
install(FILES ${zip_dir}/gavrel.exe ${zip_texts} ${GAVREL_WINDOWS_MANUAL}
  DESTINATION gavrel COMPONENT windows EXCLUDE_FROM_ALL)
