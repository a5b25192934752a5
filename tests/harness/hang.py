"""A program that never ends, to see that a run which hangs fails."""

# HANG.COM writes HANG_SAYS through the BIOS, past any redirection, then
# loops forever:
#   mov si, msg / next: lodsb / test al, al / jz $+11 / mov ah, 0Eh /
#   mov bx, 7 / int 10h / jmp next / jmp $ / msg: db HANG_SAYS, 0
HANG_SAYS = "HANG.COM runs and never ends"
HANG_COM = (bytes([0xBE, 0x13, 0x01, 0xAC, 0x84, 0xC0, 0x74, 0x09, 0xB4, 0x0E, 0xBB, 0x07, 0x00,
                   0xCD, 0x10, 0xEB, 0xF2, 0xEB, 0xFE]) + HANG_SAYS.encode() + b"\0")
HANG_BOOTS = 4  # enough to reach the program, short enough not to wait long
