| Rounds through the row-shift hook addresses with a long wait between the
| pass that adds the margin to D2 (0x88104C) and the pass that takes it away
| (0x881058), so that frame ends, and so saved states, fall between the two.
| D2 counts the rounds; after each round the guest logs D2's low word at
| 0xFF0400 onwards (a ring of 512 words), which must then hold the count alone.
    .text
    .long   0x00FFFE00          | initial SSP
    .long   start               | initial PC
    .org    0x800
start:
    move.w  #0x2700,sr
    lea     0xA15100,a0
    move.w  #0x0001,(a0)        | ADEN: the 0x880000 window shows the ROM
    lea     0xFF0400,a1
    moveq   #0,d2
    jmp     0x881000
    .org    0x1000
round:
    addq.w  #1,d2
    bra.s   plus
wait:
    move.l  #20000,d3
1:  subq.l  #1,d3
    bne.s   1b
    bra.s   minus
    .org    0x104C
plus:
    bra.s   wait                | the hook adds the margin before this runs
    .org    0x1058
minus:
    move.w  d2,(a1)+            | the hook takes it away before this runs
    cmpa.l  #0xFF0800,a1
    bne.s   round
    lea     0xFF0400,a1
    bra.s   round
