# The program's answers to the kernel's two questions: a disk error
# (INT 24h) and the keyboard's break (INT 23h). Neither ever waits for a
# key. A disk error fails the call that met it; a break leaves a mark that
# interface.cpp reads. DS is the kernel's here, so our data is reached
# through CS, which in a .COM program is ours.
    .code16
    .text

    .globl disk_error_handler
disk_error_handler:
    testb   $0x08, %ah          # may the call fail? kernels from 3.1 on say so
    jz      1f
    movb    $3, %al             # fail the call: it returns with the carry set
    iret

    # A kernel built on MS-DOS 2 knows no "fail" (it may still report a
    # later version): ignoring would make the call look done, retrying
    # asks again for ever, aborting ends the program with no word of why.
    # So the handler goes back to the program itself, past the kernel,
    # as though the call had failed. The stack holds the kernel's return
    # (IP, CS, flags), the program's registers at its INT 21h, then the
    # program's return. The kernel's buffers for the drive stay unwritten;
    # at the exit, when the run has failed already, they are dropped, or
    # the next program's flush would ask.
1:  cmpb    $0, %cs:leaving
    je      2f
    movb    $0, %al             # at the exit: drop what can't be written
    iret
2:  addw    $6, %sp
    addw    $2, %sp             # the program's AX: it gets an error code
    popw    %bx
    popw    %cx
    popw    %dx
    popw    %si
    popw    %di
    popw    %bp
    popw    %ds
    popw    %es
    pushw   %bp
    movw    %sp, %bp
    orw     $1, 6(%bp)          # the carry in the program's flags: failed
    popw    %bp
    movw    $0x1F, %ax          # general failure
    iret

    .globl break_handler
break_handler:
    movb    $1, %cs:break_seen
    iret                        # the kernel carries on with the call it was in

