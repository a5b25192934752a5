# BREAKER.COM, a test tool: runs a program and presses Ctrl-Break for it
# at a known moment, at its Nth directory search (INT 21h AH=4Eh), so a
# test of the program's break handling needs no timing.
#
#     BREAKER N PROGRAM ARGUMENTS...
#
# N is one digit. Just before the kernel gets the Nth search, BREAKER
# calls INT 1Bh as the keyboard's interrupt does on Ctrl-Break; with BREAK
# ON the kernel sees the break during that call. BREAKER ends with the
# program's exit status.
#
#     BREAKER Z PROGRAM ARGUMENTS...
#
# presses nothing; every close (AH=3Eh) that succeeds answers AX = 0, as
# some kernels leave it.
    .code16
    .text
    .globl _start
_start:
    movw    $stack_top, %sp

    # The command tail: " N PROGRAM ARGUMENTS...\r" at PSP:81h.
    movw    $0x81, %si
    call    skip_blanks
    lodsb
    cmpb    $'Z', %al
    jne     5f
    movb    $1, zero_close
    movb    $'0', %al
5:  subb    $'0', %al
    movb    %al, countdown
    call    skip_blanks
    movw    $program, %di
1:  lodsb
    cmpb    $' ', %al
    jbe     2f
    stosb
    jmp     1b
2:  movb    $0, (%di)
    decw    %si                 # the rest, from its blank, is the program's tail
    movw    $tail + 1, %di
    xorw    %cx, %cx
3:  lodsb
    stosb
    cmpb    $'\r', %al
    je      4f
    incw    %cx
    jmp     3b
4:  movb    %cl, tail

    # Give back the memory the program will run in.
    movw    $0x4a00, %ax
    movw    $image_end + 15, %bx
    shrw    $4, %bx
    int     $0x21

    movw    $0x3521, %ax        # the kernel's INT 21h, then ours in front
    int     $0x21
    movw    %bx, kernel_entry
    movw    %es, kernel_entry + 2
    pushw   %ds
    popw    %es
    movw    $0x2521, %ax
    movw    $hook, %dx
    int     $0x21

    movw    %cs, tail_segment
    movw    %cs, fcb_segment
    movw    %cs, fcb_segment + 4
    movw    %sp, saved_sp       # MS-DOS 2 keeps no register over an EXEC
    movw    $0x4b00, %ax
    movw    $program, %dx
    movw    $parameters, %bx
    int     $0x21
    movw    %cs, %bx
    movw    %bx, %ss
    movw    %cs:saved_sp, %sp
    movw    %bx, %ds
    movw    %bx, %es
    movb    $0xff, %bl          # status 255 when the program did not start
    jc      5f
    movb    $0x4d, %ah
    int     $0x21
    movb    %al, %bl
5:  pushw   %ds
    movw    $0x2521, %ax
    ldsw    kernel_entry, %dx
    int     $0x21
    popw    %ds
    movb    %bl, %al
    movb    $0x4c, %ah
    int     $0x21

skip_blanks:
    cmpb    $' ', (%si)
    jne     1f
    incw    %si
    jmp     skip_blanks
1:  ret

hook:
    cmpb    $0x3e, %ah
    jne     2f
    cmpb    $0, %cs:zero_close
    je      2f
    pushf                       # the kernel's INT 21h, as if called by INT
    lcall   *%cs:kernel_entry
    jc      3f
    movw    $0, %ax             # leaves the carry flag clear
3:  sti
    lret    $2                  # with the kernel's flags
2:  cmpb    $0x4e, %ah
    jne     1f
    cmpb    $0, %cs:countdown
    je      1f
    decb    %cs:countdown
    jnz     1f
    int     $0x1b               # what the keyboard's interrupt does on Ctrl-Break
1:  ljmp    *%cs:kernel_entry

countdown:      .byte 0
zero_close:     .byte 0
saved_sp:       .word 0
kernel_entry:   .word 0, 0
parameters:     .word 0         # the environment: a copy of ours
                .word tail
tail_segment:   .word 0
                .word 0x5c      # the FCBs of our own PSP
fcb_segment:    .word 0, 0x6c, 0
tail:           .space 128
program:        .space 80
                .space 256
stack_top:
image_end:
