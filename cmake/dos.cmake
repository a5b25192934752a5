# GAVREL.COM: the same scanner as a real-mode MS-DOS program, built with
# the host's g++ in 16-bit mode and laid out by our own linker script.
find_program(GAVREL_LD NAMES ld ld.bfd REQUIRED)

set(dos_flags
  -m16 -march=i386 -Os -std=c++17 -Wall -Wextra
  -ffreestanding -nostdlib -fno-exceptions -fno-rtti -fno-pic -fno-stack-protector
  -fno-asynchronous-unwind-tables -fno-threadsafe-statics
  # The block moves are written as loops; they must not become calls to themselves.
  -fno-tree-loop-distribute-patterns
  -I${PROJECT_SOURCE_DIR}/src -I${PROJECT_SOURCE_DIR}/src/platform/dos -I${GAVREL_GENERATED})

# The depfiles name their objects by absolute paths: Ninja is told so, or
# it takes every object for out of date at each build.
if(POLICY CMP0116)
  cmake_policy(SET CMP0116 NEW)
endif()
set(dos_sources ${GAVREL_CORE_SOURCES} src/platform/dos/dos.cpp src/platform/dos/handlers.S src/platform/dos/start.S)
set(dos_objects)
foreach(source ${dos_sources})
  string(REPLACE "/" "_" object ${source})
  set(object ${CMAKE_CURRENT_BINARY_DIR}/dos/${object}.o)
  # The compiler writes which headers each object read, so a changed
  # header rebuilds GAVREL.COM with the Make and the Ninja generators.
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${CMAKE_CXX_COMPILER} ${dos_flags} -MD -MF ${object}.d -MT ${object}
            -c ${PROJECT_SOURCE_DIR}/${source} -o ${object}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    DEPFILE ${object}.d
    COMMENT "Compiling ${source} for MS-DOS"
    VERBATIM)
  list(APPEND dos_objects ${object})
endforeach()
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/dos)

set(linker_script ${PROJECT_SOURCE_DIR}/src/platform/dos/com.ld)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/GAVREL.COM
  COMMAND ${GAVREL_LD} -m elf_i386 -T ${linker_script} -Map=${CMAKE_CURRENT_BINARY_DIR}/dos/GAVREL.map
          -o ${CMAKE_CURRENT_BINARY_DIR}/GAVREL.COM ${dos_objects}
  DEPENDS ${dos_objects} ${linker_script}
  COMMENT "Linking GAVREL.COM"
  VERBATIM)
add_custom_target(gavrel_com ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/GAVREL.COM)
