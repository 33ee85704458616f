# The DOS program is built by the host's own GCC for 16-bit real mode on a 386: no host
# flags, no sanitizers, no C library.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(luminax_dos_flags
  "-m16 -march=i386 -Os -ffreestanding -fno-pic -fno-pie -fno-exceptions -fno-rtti \
-mstringop-strategy=libcall -fno-threadsafe-statics -fno-asynchronous-unwind-tables \
-fno-stack-protector -fcf-protection=none -fno-delete-null-pointer-checks \
-mpreferred-stack-boundary=2 -mno-red-zone")
set(CMAKE_CXX_FLAGS_INIT "${luminax_dos_flags}")
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -static -no-pie -Wl,--build-id=none -Wl,--no-warn-rwx-segments")
