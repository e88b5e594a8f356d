| 68000 code of the dispatch test image. The test's translated functions
| mirror these routines instruction for instruction, cycles included.
    .text
    .long   0x00FFFF00          | initial stack pointer
    .long   start               | reset vector
    .org 0x100
    .include "signature.inc"
    .org 0x200
native_entry:               | translated
    moveq   #5,%d0
    rts
    .org 0x300
interp_entry:               | left to the interpreter
    moveq   #7,%d1
    rts
    .org 0x400
caller:                     | translated: a computed call
    jsr     (%a0)
    rts
    .org 0x600
start:                      | a machine runs this loop
    jsr     native_entry
    jsr     interp_entry
    bra.s   start
