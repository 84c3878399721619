# The drawing of the tree by its includes: each folder includes its own
# headers and those of the folders below it, never one above. The engine,
# fs/ and core/ include no Qt; libxml2 is included only under exif/xmp/ and
# TurboJPEG only by the JPEG codec. SOURCE is the checkout.
#
# Each rule: a folder, then the folders its sources may include from.
# (Commas inside a rule, as a CMake list would split at semicolons.)
set(rules
  "exif/base|exif/base"
  "exif/writer|exif/base,exif/writer"
  "exif/jpeg|exif/base,exif/jpeg"
  "exif/xmp|exif/base,exif/jpeg,exif/xmp"
  "exif/iptc|exif/base,exif/jpeg,exif/writer,exif/iptc"
  "exif/tiff|exif/base,exif/jpeg,exif/xmp,exif/tiff"
  "fs|exif/base,exif/writer,fs"
  "core|exif,fs,core"
  "cli|exif,fs,core,cli"
  "app|exif,fs,core,app")

set(faults "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  string(REPLACE "," ";" parts "${parts}")
  list(GET parts 0 folder)
  list(SUBLIST parts 1 -1 allowed)
  file(GLOB_RECURSE sources "${SOURCE}/${folder}/*.h" "${SOURCE}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH name "${SOURCE}" "${source}")
    file(STRINGS "${source}" includes REGEX "^#include ")
    foreach(line IN LISTS includes)
      if(line MATCHES "^#include \"([a-z]+(/[a-z]+)?)/[^/\"]+\"")
        set(target "${CMAKE_MATCH_1}")
        set(ok FALSE)
        foreach(prefix IN LISTS allowed)
          if(target STREQUAL prefix OR target MATCHES "^${prefix}/")
            set(ok TRUE)
          endif()
        endforeach()
        if(NOT ok)
          string(APPEND faults "${name}: ${line} (${folder} may include ${allowed})\n")
        endif()
      elseif(line MATCHES "^#include <Q" AND folder MATCHES "^(exif|fs|core)")
        string(APPEND faults "${name}: ${line} (no Qt below the windows)\n")
      elseif(line MATCHES "^#include <libxml/" AND NOT folder STREQUAL "exif/xmp")
        string(APPEND faults "${name}: ${line} (libxml2 only under exif/xmp)\n")
      elseif(line MATCHES "^#include <turbojpeg.h>" AND NOT name STREQUAL "exif/jpeg/JPEGImage.cpp")
        string(APPEND faults "${name}: ${line} (TurboJPEG only in the JPEG codec)\n")
      endif()
    endforeach()
  endforeach()
endforeach()

# The TIFF reader and writer under the Exif container (exif/tiff/ExifTiff.h)
# belong to the engine: exif/tiff, its fuzzers and tests include it.
# Everything else goes through exif/tiff/Exif.h (and exif/tiff/ExifPatch.h
# for texts changed in place).
set(tiff_io_users "^(exif/tiff|fuzz|tests/exif)/")
set(everything "")
foreach(folder IN ITEMS exif fs core cli app fuzz bench tests)
  file(GLOB_RECURSE found "${SOURCE}/${folder}/*.h" "${SOURCE}/${folder}/*.cpp")
  list(APPEND everything ${found})
endforeach()
foreach(source IN LISTS everything)
  file(RELATIVE_PATH name "${SOURCE}" "${source}")
  file(STRINGS "${source}" includes REGEX "^#include \"exif/tiff/ExifTiff\\.h\"")
  if(includes AND NOT name MATCHES "${tiff_io_users}")
    string(APPEND faults "${name}: includes exif/tiff/ExifTiff.h (the TIFF reader and writer are the engine's own)\n")
  endif()
endforeach()

# A header outside every folder of the table would escape it.
file(GLOB loose "${SOURCE}/exif/*.h" "${SOURCE}/exif/*.cpp")
foreach(source IN LISTS loose)
  string(APPEND faults "${source}: engine source outside the format folders\n")
endforeach()

if(faults)
  message(FATAL_ERROR "includes that climb a layer:\n${faults}")
endif()
message("layering kept")
