! The smallest SH-2 guest program: proves the assembler pipeline end to end.
    .text
start:
    mov     #1,r0
    add     #2,r0
    rts
    nop
