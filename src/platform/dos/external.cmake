# The DOS program as a part of the host build: its own CMake project (toolchain.cmake keeps the
# host's flags and sanitizers out), fed with the generated font table and song, into
# ${CMAKE_BINARY_DIR}/dos/LUMINAX.COM (or LUMINAX_DOS_DIR_OVERRIDE, for scripts/dos.sh).
include(ExternalProject)
set(LUMINAX_DOS_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})

# One build of that project into binary_dir. Further arguments: CMAKE_ARGS beyond the common
# ones, BUILD_COMMAND (default: the whole project), BUILD_BYPRODUCTS, and EXCLUDE_FROM_ALL.
function(luminax_dos_build name binary_dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "EXCLUDE_FROM_ALL" ""
                        "CMAKE_ARGS;BUILD_COMMAND;BUILD_BYPRODUCTS")
  set(extra)
  if(arg_BUILD_COMMAND)
    list(APPEND extra BUILD_COMMAND ${arg_BUILD_COMMAND})
  endif()
  if(arg_EXCLUDE_FROM_ALL)
    list(APPEND extra EXCLUDE_FROM_ALL TRUE)
  endif()
  ExternalProject_Add(${name}
    SOURCE_DIR ${LUMINAX_DOS_SOURCE_DIR}
    BINARY_DIR ${binary_dir}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${LUMINAX_DOS_SOURCE_DIR}/toolchain.cmake
               -DCMAKE_BUILD_TYPE=MinSizeRel
               -DLUMINAX_GENERATED_DIR=${LUMINAX_GENERATED_DIR}
               -DLUMINAX_WERROR=${LUMINAX_WERROR}
               ${arg_CMAKE_ARGS}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${arg_BUILD_BYPRODUCTS}
    ${extra}
    DEPENDS generated_sources)
endfunction()

if(LUMINAX_DOS_DIR_OVERRIDE)
  set(LUMINAX_DOS_DIR ${LUMINAX_DOS_DIR_OVERRIDE} CACHE INTERNAL "")
else()
  set(LUMINAX_DOS_DIR ${CMAKE_BINARY_DIR}/dos CACHE INTERNAL "")
endif()
luminax_dos_build(luminax_dos ${LUMINAX_DOS_DIR}
  BUILD_BYPRODUCTS ${LUMINAX_DOS_DIR}/LUMINAX.COM ${LUMINAX_DOS_DIR}/layout.txt)

# The build that draws its text from the BIOS's font at F000:FA6E instead of its own table,
# for the tests (which alone ask for it): only the intro, into ${CMAKE_BINARY_DIR}/dos-rom-font.
set(LUMINAX_DOS_ROM_FONT_DIR ${CMAKE_BINARY_DIR}/dos-rom-font CACHE INTERNAL "")
luminax_dos_build(luminax_dos_rom_font ${LUMINAX_DOS_ROM_FONT_DIR}
  CMAKE_ARGS -DLUMINAX_DOS_ROM_FONT=ON
  BUILD_COMMAND ${CMAKE_COMMAND} --build . --target luminax_dos
  BUILD_BYPRODUCTS ${LUMINAX_DOS_ROM_FONT_DIR}/LUMINAX.COM
  EXCLUDE_FROM_ALL)
