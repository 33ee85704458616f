// The DOS program's start-up: .COM entry at 100h, processor check, stack, big real mode, and
// the one DOS request that cannot be made from C++ (the load-and-execute, after which DOS may
// have changed every register).
//
// Code, data and stack share the 64 KB segment of the program segment prefix. The core's
// pointers are 32-bit offsets from that segment's base, so the data segments get 4 GB limits
// (big real mode): the DOS blocks above the segment and video memory at A000h are reached by
// plain pointers, with DS = ES = SS = CS as DOS started the program.
    .code16
#include "cpu_check.inc"
    .section .startup, "ax"
    .globl _start
_start:
    // The stack moves into the kept block at once (an instruction every processor has): the
    // one DOS gave, at the top of the segment, lies in the memory that is given back before
    // the blocks are obtained, and nothing may be written there.
    mov $__stack_top, %sp
    require_386 .Lnot_386, .Lvirtual_8086

    // 32-bit addressing reads all of ESP, whose upper half DOS left undefined.
    movzwl %sp, %esp
    cld
    // Zero .bss (inside the segment, so 16-bit offsets would do; 32-bit ones all the same).
    movl $__bss_start, %edi
    movl $__bss_end, %ecx
    subl %edi, %ecx
    xor %al, %al
    addr32 rep stosb
    calll enter_big_real_mode
#ifdef LUMINAX_ROM_FONT
    // Glyphs 0 to 127 of the BIOS's 8x8 font at F000:FA6E, copied into the table the text
    // is drawn from.
    push %ds
    mov $0xf000, %ax
    mov %ax, %ds
    movl $0xfa6e, %esi
    movl $_ZN7luminax8font_8x8E, %edi
    movl $1024, %ecx
    addr32 rep movsb
    pop %ds
#endif
    calll dos_main
    // dos_main never returns; should it, end the program as DOS would.
    mov $0x4c01, %ax
    int $0x21

.Lnot_386:
    mov $.Lmessage_cpu, %dx
    jmp .Lrefuse
.Lvirtual_8086:
    mov $.Lmessage_v86, %dx
.Lrefuse:
    mov $0x09, %ah
    int $0x21
    mov $0x4c01, %ax
    int $0x21

    .section .rodata
.Lmessage_cpu:
    .ascii "LUMINAX needs a 386 or later processor.\r\n$"
.Lmessage_v86:
    .ascii "LUMINAX needs a 386 in real mode: this DOS runs in virtual-8086 mode (a memory\r\n"
    .ascii "manager such as EMM386, or a DOS box). Start DOS without one.\r\n$"

// Gives DS, ES, FS and GS 4 GB limits while keeping their real-mode values (the segment
// of the program), by loading a flat descriptor in protected mode and returning at once.
// Called at start and again after the load-and-execute, in case the child reset them.
    .text
    .globl enter_big_real_mode
enter_big_real_mode:
    pushfl
    cli
    pushl %ebx
    push %ds
    push %es
    xorl %eax, %eax
    mov %cs, %ax
    shll $4, %eax
    addl $.Lgdt, %eax
    movl %eax, .Lgdt_pointer + 2
    lgdtl .Lgdt_pointer
    movl %cr0, %eax
    orb $1, %al
    movl %eax, %cr0
    jmp .Lprotected
.Lprotected:
    mov $8, %bx
    mov %bx, %fs
    mov %bx, %gs
    mov %bx, %ds
    mov %bx, %es
    andb $0xfe, %al
    movl %eax, %cr0
    jmp .Lreal
.Lreal:
    pop %es
    pop %ds
    popl %ebx
    mov %cs, %ax
    mov %ax, %fs
    mov %ax, %gs
    popfl
    retl

// uint32_t dos_exec(uint32_t path_segment, uint32_t path_offset, uint32_t block_segment,
//                   uint32_t block_offset): DOS 4B00h. 0 on success, else 80000000h | the
// error code. The stack is saved where the code is, since DOS may return with any SS:SP.
    .globl dos_exec
dos_exec:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    push %ds
    push %es
    movw 36(%esp), %bx
    movw 32(%esp), %es
    movw 28(%esp), %dx
    movw 24(%esp), %ax
    movl %esp, %cs:.Lsaved_esp
    mov %ss, %cs:.Lsaved_ss
    mov %ax, %ds
    mov $0x4b00, %ax
    int $0x21
    cli
    mov %cs:.Lsaved_ss, %ss
    movl %cs:.Lsaved_esp, %esp
    sti
    movzwl %ax, %eax
    jnc .Lexec_ok
    orl $0x80000000, %eax
    jmp .Lexec_done
.Lexec_ok:
    xorl %eax, %eax
.Lexec_done:
    cld
    pop %es
    pop %ds
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl

    .data
    .balign 4
.Lsaved_esp:
    .long 0
.Lsaved_ss:
    .word 0
    .balign 8
.Lgdt:
    .quad 0
    // base 0, limit FFFFFh pages, present, ring 0, writable data
    .word 0xffff, 0x0000
    .byte 0x00, 0x92, 0x8f, 0x00
.Lgdt_pointer:
    .word 15
    .long 0

#ifdef LUMINAX_ROM_FONT
    .bss
    .globl _ZN7luminax8font_8x8E
_ZN7luminax8font_8x8E:
    .skip 2048
#endif
    .section .note.GNU-stack, "", @progbits
