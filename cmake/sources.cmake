# The sources the Linux build and the Windows build (src/platform/windows,
# a project of its own) both compile, each list written once, relative to
# the project's top folder: the archive reader, on the scanner's side of
# the wall, and what the two back ends share.
set(GAVREL_ARCHIVE_SOURCES
  src/platform/archive/archive_tree.cpp
  src/platform/archive/archive_nodes.cpp
  src/platform/archive/archive_run.cpp
  src/platform/archive/archive_reading.cpp
  src/platform/archive/file_looks.cpp
  src/platform/archive/linked_readers.cpp
  src/platform/archive/iso_names.cpp
  src/platform/archive/zip_directory.cpp
  src/platform/archive/tar_names.cpp
  src/platform/archive/run_limits.cpp
  # The formats libarchive reads in part or not at all, read by headers of
  # their own; LZH and RAR, which need a library, each build adds itself.
  src/platform/archive/format_readers.cpp
  src/platform/archive/format_registry.cpp
  src/platform/archive/arj_reading.cpp
  src/platform/archive/arc_reading.cpp
  src/platform/archive/zoo_reading.cpp)

# The failure state, the searches under way (above the archive reader,
# as they search archives too) and the look at their files ahead of the
# walk, the DOS view of a host folder (short names, the sorts, the
# lookup) and what a file is by its first bytes. Listed before the back
# ends' own, so their state outlives what the others leave at the
# program's end.
set(GAVREL_SHARED_SOURCES
  src/platform/shared/failure.cpp
  src/platform/searches/search_stack.cpp
  src/platform/searches/file_probes.cpp
  src/platform/shared/listing.cpp
  src/platform/shared/shortname.cpp
  src/platform/shared/archive_kind.cpp)
