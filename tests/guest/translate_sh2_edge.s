! SH-2 fixtures of the translator's edge cases, one routine per case at a
! fixed SDRAM address; each routine is a region start of the generated code.
! Assembled at 0x06000000, so that the image's offset 0 is SDRAM's first byte.
    .text
    .org 0x10
    .long   0x06000120          ! VBR + 16: the illegal-instruction handler

    .org 0x100
nonentry:                       ! 0x06000102 is no entry
    mov     #1,r1
    add     #1,r1
    rts
    nop

    .org 0x120
spin:                           ! a branch to itself
    bra     spin
    nop

    .org 0x140
fails:                          ! BF not taken
    bf      1f
    mov     #5,r2
1:  rts
    nop

    .org 0x160
sr_load:                        ! LDC lowers the mask
    ldc     r0,sr
    mov     #7,r3
    rts
    nop

    .org 0x180
return_from_exception:
    rte
    nop

    .org 0x1A0
undefined:
    .word   0xFFFD

    .org 0x1C0
memory:                         ! reads through the address classes, one write
    mov.l   @r1,r2
    mov.w   @r3,r4
    mov.b   r5,@r6
    rts
    nop

    .org 0x200
code_store:                     ! a store into the function's own code
    mov.b   r1,@r2
    add     #1,r3               ! its immediate is the byte at 0x06000203
    add     #1,r4
    rts
    nop

    .org 0x240
literal:
    mov.w   1f,r1
    rts
    nop
1:  .word   0xFE10

    .org 0x260
deep_call:
    bsr     callee
    nop
    rts
    nop

    .org 0x280
callee:
    mov     #9,r5
    rts
    nop

    .org 0x2A0
poll:                           ! a polling loop of 5 cycles
    mov.l   @r1,r0
    tst     r0,r0
    bt      poll
    rts
    nop

    .org 0x2C0
delay:                          ! a counted delay loop; SLEEP hands over
    dt      r0
    bf      delay
    sleep

    .org 0x2E0
hooked:                         ! 0x060002E2 is hooked, in a loop of two
    mov     #2,r7
1:  add     #1,r6
    dt      r7
    bf      1b
    rts
    nop

    .org 0x300
immediate:                      ! its immediate byte 0x06000301 is rewritten
    mov     #3,r1
    rts
    nop

    .org 0x320
elsewhere_caller:               ! its callee returns somewhere else
    bsr     elsewhere_callee
    nop
    mov     #1,r7               ! the return point, not reached
    rts
    nop

    .org 0x340
elsewhere_callee:
    lds     r8,pr
    rts
    nop
