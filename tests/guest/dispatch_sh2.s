! SH-2 code of the dispatch test image, copied to SDRAM at 0x06000000. The
! test's translated function mirrors it.
    .text
entry:
    mov     #9,r0
    rts
    nop
