# Start-up code of GAVREL.COM. MS-DOS loads the image at offset 0x100 of a
# segment whose first 256 bytes are the program segment prefix (PSP).
    .code16
    .section .startup, "ax"
    .globl _start
_start:
    movw    %cs, %ax
    movw    %ax, %ds
    movw    %ax, %es
    movw    %ax, %ss            # the next instruction runs before any interrupt
    movl    $__stack_top, %esp  # the upper half must be zero for 32-bit addressing
    cld

    # MS-DOS does not zero what follows the image.
    movw    $__bss_start, %di
    movw    $__bss_end, %cx
    subw    %di, %cx
    xorb    %al, %al
    rep stosb

    movw    $__init_array_start, %si
1:  cmpw    $__init_array_end, %si
    jae     2f
    pushw   %si
    calll   *(%si)
    popw    %si
    addw    $4, %si
    jmp     1b
2:
    calll   dos_start           # our own disk error and break handlers
    # argc and argv from the command tail at PSP:80h.
    calll   dos_arguments       # %eax: argc; argv in dos_argv
    pushl   $dos_argv
    pushl   %eax
    calll   main
    pushl   %eax
    calll   dos_finish          # the kernel's handlers back; %eax: the status
    movb    $0x4c, %ah
    int     $0x21
