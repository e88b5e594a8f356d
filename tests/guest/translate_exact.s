| 68000 fixtures for the points at which translated code hands the State
| over: bus callbacks, hooks, exceptions and interrupts in the middle of code
| whose registers translated functions hold in host locals. Each routine is a
| region start; the test runs them translated and interpreted side by side.
    .text
    .long   0x00FFFF00          | initial stack pointer
    .long   0x1000              | reset vector
    .org 0x14
    .long   0x1800              | division by zero
    .org 0x64
    .rept 7
    .long   0x1840              | interrupt levels 1 to 7
    .endr
    .org 0x100
    .include "signature.inc"

    .org 0x1000
budget_read:                | callbacks that read the budget mid-block
    moveq   #3,%d0
    add.l   %d0,%d1
    move.w  0xA10002,%d2    | reads the budget as the callback sees it
    add.w   %d2,%d1
    addq.l  #2,%d0
    move.w  %d0,0xA10000    | the callback logs the registers and the budget
    move.w  0xA10002,%d3
    sub.w   %d3,%d1
    rts

    .org 0x1100
budget_lowered:             | a callback that lowers the budget, in a loop
    moveq   #5,%d4
1:  addq.l  #1,%d0
    move.w  %d0,0xA10010    | stalls for 40 cycles
    move.w  0xA10002,%d2
    add.w   %d2,%d1
    dbf     %d4,1b
    rts

    .org 0x1200
irq_raised:                 | a callback asserts level 5 over mask 3 mid-block
    moveq   #1,%d0
    move.w  #5,0xA10020
    moveq   #2,%d1          | the block still runs to its transfer
    add.l   %d0,%d1
    bra.s   1f
    moveq   #9,%d2          | skipped
1:  moveq   #3,%d2
    rts

    .org 0x1300
hook_changes:               | the hook at 0x1304 adds 3 to D3
    moveq   #5,%d3
    add.l   %d3,%d4
    add.l   %d3,%d5         | uses the hook's D3
    move.w  %d3,0xA10000    | which the callback sees too
    move.l  %d5,%d3
    rts

    .org 0x1400
exception_between:          | an exception between two register writes
    moveq   #5,%d2
    addq.l  #1,%d4
    divu.w  %d6,%d0         | D6 is 0: the handler sees D2 and D4 as written
    moveq   #6,%d3
    rts

    .org 0x1500
mask_opened:                | lowering the mask makes the pending level 4 deliverable
    moveq   #7,%d4
    addq.l  #1,%d5
    move.w  #0x2000,%sr
    moveq   #8,%d5
    rts

    .org 0x1600
bank_switched:              | the bank register re-maps the window mid-function
    move.w  0x900000,%d0
    addq.l  #1,%d4
    move.b  #1,0xA130F1
    move.w  0x900000,%d1
    move.b  #0,0xA130F1
    move.w  0x900002,%d2
    rts

    .org 0x1700
odd_branch:                 | a branch into the middle of a word: from 0x1709 each
    moveq   #2,%d4          | instruction is made of the words at the even
    moveq   #-1,%d0         | addresses below its own, and the PC counts on from
    .word   0x6B03          | the odd one (bmi.s 0x1709, taken)
    moveq   #1,%d1          | not run; the region runs on into the words below
odd_words:                  | 0x1708, run from 0x1709 as well
    move.w  %d0,0xA10000
    lea     4(%pc),%a0      | run from 0x170F: A0 = 0x1715, one above the even run's
    move.w  0xA10002,%d2
    dbf     %d4,odd_words   | run from 0x1719: back to 0x1709
    rts

    .org 0x1800
divide_handler:
    move.w  %d2,0xA10000    | the callback sees the registers at the exception
    move.l  %d4,0xFF0100
    move.w  %d4,0xA10000
    rte

    .org 0x1840
irq_handler:
    move.w  %d1,0xA10000
    addq.l  #1,%d7
    rte

    .org 0x1900
parked:                     | where every routine returns: spends the budget
    bra.s   parked

    .org 0x1A00
held_call:                  | BSRs into code that starts no region: the callee
    moveq   #2,%d5          | goes on in this function, and its RTS comes back
1:  bsr.s   held_sub        | here through the dispatcher
    move.w  %d0,0xA10000
    dbf     %d5,1b
    rts
held_sub:
    moveq   #1,%d6
2:  addq.l  #1,%d0
    move.w  0xA10002,%d2    | reads the budget
    dbf     %d6,2b          | a stop inside the callee
    rts

    .org 0x1B00
indexed_poll:               | polls work RAM through (d8,An,Xn), which is
    lea     0xFF0200,%a2    | fast-forwarded once a pass has run
    moveq   #4,%d3
    move.w  %d3,0xA10000
    move.w  0xA10002,%d4
1:  tst.w   2(%a2,%d3.w)
    beq.s   1b
    rts
