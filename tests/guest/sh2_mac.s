! Dot products with MAC.W (eight words) and MAC.L (four longs) in DT/BF loops;
! the results are stored at 0x0600FF00.
    .text
start:
    mov.l   pa,r1
    mov.l   pb,r2
    mov     #8,r3
    clrmac
loop_w:
    mac.w   @r1+,@r2+
    dt      r3
    bf      loop_w
    sts     macl,r4
    sts     mach,r5
    mov.l   pc_,r1
    mov.l   pd,r2
    mov     #4,r3
    clrmac
loop_l:
    mac.l   @r1+,@r2+
    dt      r3
    bf      loop_l
    sts     macl,r6
    sts     mach,r7
    mov.l   result,r8
    mov.l   r4,@r8
    mov.l   r5,@(4,r8)
    mov.l   r6,@(8,r8)
    mov.l   r7,@(12,r8)
    sleep

    .align 2
pa: .long   words_a
pb: .long   words_b
pc_: .long  longs_c
pd: .long   longs_d
result:
    .long   0x0600FF00
words_a:
    .word   1, -2, 3, -4, 5, -6, 7, -8
words_b:
    .word   100, 200, 300, 400, 500, 600, 700, 800
longs_c:
    .long   0x10000, -0x10000, 0x7FFFFFFF, 2
longs_d:
    .long   0x10000, 0x10000, 0x7FFFFFFF, 3
