| Sums the squares of 9 down to 0 through a subroutine, then moves the
| results through the stack with MOVEM and stops. Cycles are in the comments.
    .text
start:
    moveq   #9,d0           | 4: DBF counter, ten passes
    moveq   #0,d1           | 4: sum of squares
    moveq   #0,d2           | 4: calls made
loop:
    move.l  d0,d3           | 4
    bsr.s   square          | 18
    add.l   d3,d1           | 8
    dbf     d0,loop         | 10 looping, 14 on expiry
    movem.l d1-d2,-(sp)     | 8 + 2 x 8
    movem.l (sp)+,d4-d5     | 12 + 2 x 8
    move.w  d1,0x100.w      | 12
    stop    #0x2700         | 4
square:
    mulu.w  d3,d3           | 38 + 2 per 1 bit of d3
    addq.l  #1,d2           | 8
    rts                     | 16
