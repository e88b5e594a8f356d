! Unsigned 32/32 division built from DIV0U and 32 ROTCL/DIV1 steps, called
! twice; quotients in r6 and r1, the last partial remainder in r2.
    .text
start:
    mov.l   dividend1,r1
    mov.l   divisor1,r0
    bsr     udiv
    mov     #0,r2           ! slot: high word of the dividend
    mov     r1,r6
    mov.l   dividend2,r1
    mov.l   divisor2,r0
    bsr     udiv
    mov     #0,r2
    sleep

! r2:r1 / r0 -> r1, with r2 < r0.
udiv:
    div0u
    .rept   32
    rotcl   r1
    div1    r0,r2
    .endr
    rts
    rotcl   r1              ! slot: the last quotient bit

    .align 2
dividend1:
    .long   1000000
divisor1:
    .long   7
dividend2:
    .long   0xFFFFFFFF
divisor2:
    .long   0x10000
