# The DOS program as a part of the host build: its own CMake project (toolchain.cmake keeps the
# host's flags and sanitizers out), fed with the generated font table and song, into
# ${CMAKE_BINARY_DIR}/dos/LUMINAX.COM (or LUMINAX_DOS_DIR_OVERRIDE, for scripts/dos.sh).
include(ExternalProject)
if(LUMINAX_DOS_DIR_OVERRIDE)
  set(LUMINAX_DOS_DIR ${LUMINAX_DOS_DIR_OVERRIDE} CACHE INTERNAL "")
else()
  set(LUMINAX_DOS_DIR ${CMAKE_BINARY_DIR}/dos CACHE INTERNAL "")
endif()
ExternalProject_Add(luminax_dos
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
  BINARY_DIR ${LUMINAX_DOS_DIR}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake
             -DCMAKE_BUILD_TYPE=MinSizeRel
             -DLUMINAX_GENERATED_DIR=${LUMINAX_GENERATED_DIR}
             -DLUMINAX_WERROR=${LUMINAX_WERROR}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${LUMINAX_DOS_DIR}/LUMINAX.COM ${LUMINAX_DOS_DIR}/layout.txt
  DEPENDS generated_sources)

# The build that draws its text from the BIOS's font at F000:FA6E instead of its own table,
# for the tests (which alone ask for it): only the intro, into ${CMAKE_BINARY_DIR}/dos-rom-font.
set(LUMINAX_DOS_ROM_FONT_DIR ${CMAKE_BINARY_DIR}/dos-rom-font CACHE INTERNAL "")
ExternalProject_Add(luminax_dos_rom_font
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
  BINARY_DIR ${LUMINAX_DOS_ROM_FONT_DIR}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake
             -DCMAKE_BUILD_TYPE=MinSizeRel
             -DLUMINAX_GENERATED_DIR=${LUMINAX_GENERATED_DIR}
             -DLUMINAX_WERROR=${LUMINAX_WERROR}
             -DLUMINAX_DOS_ROM_FONT=ON
  BUILD_COMMAND ${CMAKE_COMMAND} --build . --target luminax_dos
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${LUMINAX_DOS_ROM_FONT_DIR}/LUMINAX.COM
  EXCLUDE_FROM_ALL TRUE
  DEPENDS generated_sources)
