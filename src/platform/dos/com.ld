/* GAVREL.COM: one flat image at offset 0x100 of its segment, then its
   zeroed data, then the stack, all within 64 KiB. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

STACK_SIZE = 0x1000;
__psp_tail = 0x80;  /* the command tail in the program segment prefix */

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.startup))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .init_array : {
        __init_array_start = .;
        KEEP(*(.init_array .init_array.* .ctors .ctors.*))
        __init_array_end = .;
    }
    .data : { *(.data .data.* .data.rel.ro*) }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    __stack_top = 0xFFFC;
    ASSERT(__bss_end + STACK_SIZE <= __stack_top,
           "GAVREL.COM does not fit one 64 KiB segment: image, data and stack are too large")
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gcc_except_table*) }
}
