! SH-2 routines with a hand-written translation list (sh2_check/): functions
! that overlap, a shared entry bound away from its lowest owner, a rewritten
! immediate, a direct call, a resume point, a hooked PC, a store with its
! interpreter fall-back, computed transfers and each loop shape.
! Assembled at 0x06000000, so that the image's offset 0 is SDRAM's first byte.
    .text
    .org 0x100
first:                          ! runs on into the shared code
    bra     shared
    nop

    .org 0x110
second:                         ! the shared code's own function
    mov     #4,r3
    bra     shared
    nop

    .org 0x120
shared:                         ! an entry of both; the list binds it to second
    add     #1,r3
    mov     #5,r1               ! its immediate byte 0x06000123 is rewritten
    rts
    nop

    .org 0x140
poll:                           ! a polling loop of 5 cycles on a long
    mov.l   @r1,r0
    tst     r0,r0
    bt      poll
    rts
    nop

    .org 0x160
delay:                          ! a counted delay loop
    mov     #16,r0
1:  dt      r0
    bf      1b
    rts
    nop

    .org 0x180
spin:                           ! a branch to itself
    bra     spin
    nop

    .org 0x1A0
caller:                         ! a direct call; the list adds the resume point 0x060001A8
    mov     #1,r2
    bsr     callee
    nop
    add     #1,r2
    rts
    nop

    .org 0x1C0
callee:
    rts
    mov     #9,r5

    .org 0x1E0
store:                          ! a store followed by more code: a fall-back point
    mov.l   r1,@r2
    add     #1,r3
    rts
    nop

    .org 0x200
computed:                       ! a call through a register, a BSR to no start, a jump
    jsr     @r4
    nop
    bsr     callee + 2
    nop
    jmp     @r0
    nop

    .org 0x800
hooked:                         ! 0x06000810 is one of the game's hooked PCs
    mov     #0,r0
    mov     #1,r1
    mov     #2,r2
    mov     #3,r3
    mov     #4,r4
    mov     #5,r5
    mov     #6,r6
    mov     #7,r7
    mov     #8,r8
    rts
    nop
