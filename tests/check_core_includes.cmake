# Fails when a core source includes an SDL, FluidSynth, zlib or libpng header, or any
# platform header other than the seam.
file(GLOB_RECURSE core_files
  ${SOURCE_DIR}/src/driver/* ${SOURCE_DIR}/src/display/* ${SOURCE_DIR}/src/numbers/*
  ${SOURCE_DIR}/src/drawing/* ${SOURCE_DIR}/src/scenes/* ${SOURCE_DIR}/src/music/*)
set(bad "")
foreach(f IN LISTS core_files)
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "[<\"](SDL|fluidsynth|zlib|zconf|png|pngconf)[^>\"]*[>\"]")
      list(APPEND bad "${f}: ${line}")
    elseif(line MATCHES "[<\"]platform/" AND NOT line MATCHES "[<\"]platform/machine\\.h[>\"]")
      list(APPEND bad "${f}: ${line}")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "The core includes host headers:\n  ${text}")
endif()
list(LENGTH core_files n)
message(STATUS "core sources checked: ${n}")
