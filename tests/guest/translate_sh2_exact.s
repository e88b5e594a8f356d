! SH-2 fixtures for the points where translated code must leave the record
! exact: between them the functions hold registers and the budget in host
! locals. One routine per case at a fixed SDRAM address; each is a region
! start of the generated code. Assembled at 0x06000000.
    .text
    .org 0x10
    .long   0x06000300          ! VBR + 16: the illegal-instruction handler
    .org 0x50
    .long   0x06000340          ! VBR + 4 x 20: the interrupt the tests raise

    .org 0x100
budget_reads:                   ! work between callback accesses, R5 times
    mov     #3,r1
    add     #4,r1
    mov.l   @r2,r3              ! a callback
    add     r3,r1
    shll2   r1
    mov.w   r1,@r2              ! a callback
    xor     r1,r3
    dt      r5
    bf      budget_reads
    rts
    nop

    .org 0x140
stall:                          ! the read at R2 takes cycles off the budget
    mov     #1,r1
    mov.l   @r2,r3
    add     #1,r1
    mov.l   r3,@(4,r4)
    add     r1,r7
    bra     stall
    add     #1,r7

    .org 0x180
raise:                          ! the read at R2 raises the interrupt level
    mov.l   @r2,r3
    add     #1,r3
    mov     r3,r7
    cmp/pz  r7
    bt      1f
    add     #3,r7
1:  add     #2,r7
    rts
    nop

    .org 0x1C0
hooked:                         ! 0x060001C4 is hooked; the hook changes R6
    mov     #1,r6
1:  add     #2,r6
    add     r6,r6
    mov.l   r6,@r4
    dt      r5
    bf      1b
    rts
    nop

    .org 0x200
undefined:                      ! raised between register writes
    mov     #1,r1
    add     #5,r2
    .word   0xFFFD
    mov     #2,r1
    rts
    nop

    .org 0x240
unmask:                         ! each SR load may let the pending level in
    mov     #1,r1
    ldc     r0,sr
    add     #1,r1
    ldc.l   @r15+,sr
    add     #1,r1
    rts
    nop

    .org 0x280
remembered:                     ! longs loaded again right after they are stored
    mov.l   @r6,r1              ! the long stored in the slot of the branch back
    mov.l   r1,@-r15            ! a push and its pop
    mov.l   @r15+,r9
    add     r9,r0
    mov.l   r0,@(4,r6)          ! a store and its load
1:  mov.l   @(4,r6),r3          ! also reached after the byte store or the read below
    add     r3,r7
    dt      r5
    bt      3f
    mov     r5,r1
    shlr    r1                  ! T = bit 0 of the count
    bt      2f
    tst     r4,r4
    bt      4f
    mov.b   r0,@(5,r6)          ! a byte into the long stored last
4:  mov.l   @r8,r1              ! a callback may write that long
    bra     1b
    add     r1,r0
2:  bra     remembered
    mov.l   r7,@r6
3:  bra     3b                  ! done: 0x060002A8
    nop

    .org 0x300
handler:                        ! the illegal-instruction handler
    mov     r1,r8
    add     r2,r8
1:  bra     1b
    nop

    .org 0x340
interrupt:                      ! the interrupt handler: takes R1 and R7
    mov     r1,r10
    add     r7,r10
1:  bra     1b
    nop
