| 68000 fixtures of the translator's edge cases, one routine per case at a
| fixed address; each routine is a region start of the generated code.
    .text
    .long   0x00FFFF00          | initial stack pointer
    .long   0x1000              | reset vector
    .org 0x100
    .include "signature.inc"

    .org 0x1000
branch:                     | Bcc not taken with the budget spent
    tst.w   %d0
    bne.s   1f
    moveq   #1,%d1
1:  rts

    .org 0x1100
caller:                     | a direct call
    bsr.w   callee
    moveq   #2,%d1
    rts
    .org 0x1120
callee:
    moveq   #3,%d2
    rts

    .org 0x1200
caller_away:                | the callee returns elsewhere
    jsr     away
    moveq   #9,%d3
    rts
    .org 0x1240
away:
    move.l  #0x1280,(%sp)
    rts
    .org 0x1280
elsewhere:
    rts

    .org 0x1300
poll_comm:                  | a polling loop on a communication register
    tst.w   0xA15120
    bne.s   poll_comm
    rts

    .org 0x1340
poll_vdp:                   | the same shape on a 32X VDP register
    tst.b   0xA1518B
    bne.s   poll_vdp
    rts

    .org 0x1400
hooked_loop:                | the hook sits inside a loop
    moveq   #1,%d0
1:  move.l  %d2,%d3
    add.l   %d3,%d4
    dbf     %d0,1b
    rts

    .org 0x1500
sr_write:
    move.w  #0x2300,%sr
    moveq   #1,%d5
    rts

    .org 0x1600
divide:
    divs.w  %d1,%d0
    moveq   #1,%d5
    rts

    .org 0x1700
long_split:
    move.l  0x0AFFFE,%d0
    rts

    .org 0x1780
odd_word:
    move.w  0x0A0001,%d0
    rts

    .org 0x1800
poll_indexed_word:          | a polling loop through (d8,An,Xn): the address it
    tst.w   4(%a0,%d1.w)    | reads, with the index word sign-extended, decides
    bne.s   poll_indexed_word
    rts

    .org 0x1840
poll_indexed_long:          | the same with the whole of an address register
    tst.b   4(%a0,%a1.l)
    bne.s   poll_indexed_long
    rts

    .org 0x1880
runs_on:                    | runs on into the start after it
    moveq   #1,%d0
    .org 0x1882
run_into:
    addq.l  #1,%d0
    rts
