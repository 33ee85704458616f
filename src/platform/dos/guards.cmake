# Checks on the linked DOS program, run by the build (cmake -P): a program that fails one is
# not a program.
#   ELF     the linked program (removed on failure, so the next build links it again)
#   COM     the .COM image cut from it (optional)
#   LAYOUT  where to write the figures (optional)
#
# - No string instruction with 16-bit addressing: it would wrap inside 64 KB of a far block
#   (the core's pointers are 32-bit offsets). GCC emits such a bare `rep movsb` for some
#   copies unless told to call memcpy.
# - No instruction later than the 386.
# - The image, its .bss and the stack inside the one segment, the stack inside the kept block.
# - The .COM under 64,000 bytes.
set(failures "")

execute_process(COMMAND objdump -d -m i8086 --no-show-raw-insn ${ELF}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "guards: objdump cannot read ${ELF}")
endif()
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(later_than_386
  "bswap|cmpxchg|cmpxchg8b|xadd|invd|wbinvd|invlpg|cpuid|rdtsc|rdtscp|rdmsr|wrmsr|rdpmc"
  "|cmov[a-z]+|fcmov[a-z]+|fcomip?|fucomip?|sysenter|sysexit|syscall|sysret|ud2|rsm"
  "|nopw|nopl|endbr32|endbr64|lfence|mfence|sfence|prefetch[a-z0-9]*|movbe|popcnt|lzcnt"
  "|tzcnt|crc32|clflush|xgetbv|xsave[a-z]*|rdrand|rdseed")
string(JOIN "" later_than_386 ${later_than_386})
set(instructions 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^ *([0-9a-f]+):\t(.*)$")
    continue()
  endif()
  set(address ${CMAKE_MATCH_1})
  set(text "${CMAKE_MATCH_2}")
  math(EXPR instructions "${instructions} + 1")
  if(text MATCHES "(^|[ \t])(movs|stos|lods|scas|cmps|ins|outs)[bwld]?[ \t].*\\(%[sd]i\\)"
     OR text MATCHES "(^|[ \t])(movs|stos|lods|scas|cmps|ins|outs)[bwld]?$")
    string(APPEND failures "  ${address}: a bare 16-bit string instruction: ${text}\n")
  endif()
  if(text MATCHES "(^|[ \t])(${later_than_386})([ \t]|$)" OR text MATCHES "%[xy]?mm[0-9]")
    string(APPEND failures "  ${address}: an instruction later than the 386: ${text}\n")
  endif()
endforeach()
if(instructions EQUAL 0)
  string(APPEND failures "  no instructions found in ${ELF}\n")
endif()

# The layout, from the linker's symbols.
execute_process(COMMAND nm ${ELF} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
foreach(name __file_end __image_end __stack_top)
  if(symbols MATCHES "([0-9a-f]+) [A-Za-z] ${name}\n")
    math(EXPR ${name} "0x${CMAKE_MATCH_1}")
  else()
    string(APPEND failures "  the symbol ${name} is missing\n")
    set(${name} 0)
  endif()
endforeach()
# Kept block: (last byte of the image + 1,000) / 16 + 1 paragraphs from the prefix.
math(EXPR kept_paragraphs "(${__image_end} - 1 + 1000) / 16 + 1")
math(EXPR kept_end "${kept_paragraphs} * 16")
math(EXPR stack_bytes "${__stack_top} - ${__image_end}")
if(__stack_top GREATER 65534)
  string(APPEND failures "  the stack top ${__stack_top} lies outside the segment\n")
endif()
if(kept_end GREATER 65536)
  string(APPEND failures "  the kept block (${kept_end} bytes) is larger than the segment\n")
endif()
if(__stack_top GREATER kept_end)
  string(APPEND failures "  the stack top ${__stack_top} lies outside the kept block\n")
endif()

set(com_bytes 0)
if(COM)
  file(SIZE ${COM} com_bytes)
  if(NOT com_bytes LESS 64000)
    string(APPEND failures "  the .COM is ${com_bytes} bytes, not under 64,000\n")
  endif()
endif()

if(NOT failures STREQUAL "")
  file(REMOVE ${ELF})
  message(FATAL_ERROR "guards: ${ELF} fails:\n${failures}")
endif()
if(LAYOUT)
  math(EXPR bss_bytes "${__image_end} - ${__file_end}")
  file(WRITE ${LAYOUT} "com_bytes ${com_bytes}\nbss_bytes ${bss_bytes}\nimage_end ${__image_end}\n"
    "stack_top ${__stack_top}\nstack_bytes ${stack_bytes}\nkept_paragraphs ${kept_paragraphs}\n")
endif()
message(STATUS "guards: ${ELF} passes (${instructions} instructions, .COM ${com_bytes} bytes, "
  "image end ${__image_end}, stack ${stack_bytes} bytes, kept ${kept_paragraphs} paragraphs)")
