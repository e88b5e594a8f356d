| The smallest 68000 guest program: proves the assembler pipeline end to end.
    .text
start:
    moveq   #1,%d0
    addq.l  #2,%d0
    move.w  %d0,0x100.w
    rts
