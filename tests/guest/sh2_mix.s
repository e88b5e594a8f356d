! A steady instruction mix for throughput: loads and stores through the page
! tables, arithmetic, logic, shifts, a multiply, a taken and a not-taken
! conditional branch and a delayed branch back. Runs forever.
    .text
start:
    mov.l   buffer,r8
    mov     #0,r1
    mov     #0,r5
loop:
    mov.l   @r8,r2
    add     r2,r1
    mov.l   r1,@(4,r8)
    mov     r1,r3
    shll2   r3
    xor     r1,r3
    mov.w   @(8,r8),r0
    extu.w  r0,r0
    or      #1,r0
    add     r0,r3
    mov.b   r0,@(12,r8)
    cmp/eq  #0,r0
    bt      skip            ! not taken
    mulu.w  r3,r1
    sts     macl,r4
    tst     r4,r4
skip:
    and     #0x7F,r0
    or      r0,r4
    shlr    r4
    mov.l   r4,@-r15
    mov.l   @r15+,r6
    add     #1,r5
    cmp/hs  r1,r6
    bf      near            ! taken or not, depending on the data
    add     #3,r2
near:
    mov.l   r2,@r8
    bra     loop
    add     #1,r1           ! slot

    .align 2
buffer:
    .long   0x06008000
