# GAVREL.COM: the same scanner as a real-mode MS-DOS program, built with
# the host's g++ in 16-bit mode and laid out by our own linker script.
# The objects are optimized as one program at the link (-flto): calls
# across the sources are inlined as if they were one, which the 64 KiB
# of a .COM needs.
find_program(GAVREL_LD NAMES ld ld.bfd REQUIRED)  # for the tests' own small programs

set(dos_flags
  -m16 -march=i386 -Os -std=c++17 -Wall -Wextra
  -ffreestanding -nostdlib -fno-exceptions -fno-rtti -fno-pic -fno-stack-protector
  -fno-asynchronous-unwind-tables -fno-threadsafe-statics
  # Each function in a section of its own, so that the linker drops the unused.
  -ffunction-sections -fdata-sections
  -flto
  # The block moves are written as loops; they must not become calls to themselves.
  -fno-tree-loop-distribute-patterns
  -I${PROJECT_SOURCE_DIR}/src -I${PROJECT_SOURCE_DIR}/src/platform/dos -I${GAVREL_GENERATED})

# The depfiles name their objects by absolute paths: Ninja is told so, or
# it takes every object for out of date at each build.
if(POLICY CMP0116)
  cmake_policy(SET CMP0116 NEW)
endif()
set(dos_sources ${GAVREL_CORE_SOURCES} src/platform/dos/int21.cpp src/platform/dos/dos_errors.cpp src/platform/dos/diskette.cpp
  src/platform/dos/paths.cpp src/platform/dos/interface.cpp src/platform/dos/startup.cpp src/platform/dos/memory.cpp
  src/platform/dos/handlers.S src/platform/dos/start.S)
set(dos_objects)
foreach(source ${dos_sources})
  string(REPLACE "/" "_" object ${source})
  set(object ${CMAKE_CURRENT_BINARY_DIR}/dos/${object}.o)
  # The compiler writes which headers each object read, so a changed
  # header rebuilds GAVREL.COM with the Make and the Ninja generators.
  # The block moves must stay in the image as the functions the compiler
  # may call: they are compiled for the link as they are.
  set(lto)
  if(source MATCHES "memory.cpp$")
    set(lto -fno-lto)
  endif()
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${CMAKE_CXX_COMPILER} ${dos_flags} ${lto} -MD -MF ${object}.d -MT ${object}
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
  COMMAND ${CMAKE_CXX_COMPILER} ${dos_flags} -Wl,-m,elf_i386 -Wl,--gc-sections -Wl,-T,${linker_script}
          -Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/dos/GAVREL.map -o ${CMAKE_CURRENT_BINARY_DIR}/GAVREL.COM ${dos_objects}
  DEPENDS ${dos_objects} ${linker_script}
  COMMENT "Linking GAVREL.COM"
  VERBATIM)
add_custom_target(gavrel_com ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/GAVREL.COM)
