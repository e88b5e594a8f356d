! An interrupt raised by a device write in the middle of a block is taken only
! after the block, between two blocks. The device at 0x00004000 asserts level 6
! (entry 70) while its word is 1.
    .text
start:
    mova    vectors,r0
    ldc     r0,vbr
    mov.l   stack_top,r15
    mov.l   device,r4
    mov     #0,r1
    mov     #0,r2
    ldc     r1,sr           ! unmask: ends the block
    mov     #1,r0
    mov.l   r0,@r4          ! raise the interrupt
    add     #1,r1           ! the block still runs to its end
    bra     after
    add     #1,r1           ! slot
    add     #100,r1         ! skipped
after:
    add     #1,r1
    sleep

handler:
    mov     #0,r0
    mov.l   r0,@r4          ! lower the interrupt
    add     #1,r2
    stc     sr,r3
    rte
    nop

    .align 2
stack_top:
    .long   0x0600F000
device:
    .long   0x00004000
vectors:
    .fill   70,4,0
    .long   handler
