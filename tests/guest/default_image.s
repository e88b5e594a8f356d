| A minimal 512 KiB 68000 ROM image with the configured 32X signature at 0x100.
    .text
    .long   0x00FF0000          | initial SSP
    .long   entry               | initial PC
    .org    0x100
    .include "signature.inc"
    .ascii  "(C)QRVL 2026.DEC"
    .org    0x200
entry:
    bra.s   entry
    .org    0x80000 - 2
    .word   0xFFFF
