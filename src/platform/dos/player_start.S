// The resident player's start-up (.COM entry at 100h) and its timer interrupt handler.
//
// The handler runs on a stack of its own in the player's segment (the intro's leaves it only
// a few hundred bytes), saves every 32-bit register (the intro uses them), and either chains
// to the handler it replaced, which counts the BIOS tick and ends the interrupt, or ends the
// interrupt itself.
    .code16
#include "cpu_check.inc"
    .section .startup, "ax"
    .globl _start
_start:
    mov $__stack_top, %sp
    // Virtual-8086 mode is no obstacle to the player: it needs no segment limits raised.
    require_386 .Lnot_386, .Lchecked
.Lchecked:
    movzwl %sp, %esp
    cld
    movl $__bss_start, %edi
    movl $__bss_end, %ecx
    subl %edi, %ecx
    xor %al, %al
    addr32 rep stosb
    calll player_main
    // player_main returns only when the player does not stay resident: AL is the exit code.
    mov $0x4c, %ah
    int $0x21
.Lnot_386:
    mov $.Lmessage_cpu, %dx
    mov $0x09, %ah
    int $0x21
    mov $0x4c04, %ax
    int $0x21

    .section .rodata
.Lmessage_cpu:
    .ascii "PLAYMIDI needs a 386 or later processor.\r\n$"

    .text
    .globl player_isr
player_isr:
    pushal
    push %ds
    push %es
    push %fs
    push %gs
    mov %cs, %ax
    mov %ax, %ds
    mov %ax, %es
    mov %ss, .Lisr_ss
    movl %esp, .Lisr_esp
    mov %ax, %ss
    movl $.Lisr_stack_top, %esp
    cld
    calll player_timer
    mov %cs:.Lisr_ss, %ss
    movl %cs:.Lisr_esp, %esp
    testl %eax, %eax
    pop %gs
    pop %fs
    pop %es
    pop %ds
    popal
    jz .Lown_end
    ljmp *%cs:player_old_timer
.Lown_end:
    push %ax
    mov $0x20, %al
    out %al, $0x20
    pop %ax
    iret

    .data
    .balign 4
.Lisr_esp:
    .long 0
.Lisr_ss:
    .word 0

    .bss
    .balign 4
.Lisr_stack:
    .skip 768
.Lisr_stack_top:

    .section .note.GNU-stack, "", @progbits
