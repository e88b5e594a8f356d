! Delay slots: BRA, JSR and RTS with work in their slots, a branch in a slot
! (charged, no effect), BT/S taken and BF not taken. Ends with SLEEP.
    .text
start:
    mov     #0,r1
    bra     skip
    add     #1,r1           ! slot: runs
    add     #100,r1         ! skipped
skip:
    mov.l   sub_ptr,r3
    jsr     @r3
    add     #2,r1           ! slot: runs before the subroutine
    bra     over
    bra     start           ! a branch in a slot does nothing
over:
    sett
    bt/s    taken
    add     #4,r1           ! slot
    add     #100,r1         ! skipped
taken:
    bf      start           ! not taken: costs 1
    add     #8,r1
    sleep

sub:
    add     #16,r1
    rts
    add     #32,r1          ! slot

    .align 2
sub_ptr:
    .long   sub
