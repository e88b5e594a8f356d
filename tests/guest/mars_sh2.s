! The SH-2 side of the 32X test image, copied to SDRAM 0x06000000 by the
! start-up. The master draws the longs 0..127 from frame-buffer byte 0x200,
! asks for the buffer swap and waits for it, fills the new draw buffer's
! first picture line with 0x5A5A, sets DMA channel 0 to take sixteen DREQ
! words into SDRAM 0x06010000, starts the PWM (an interrupt every 4,000
! cycles) and says "RD" in COMM word 6. The slave runs the free-running
! timer with a compare match every 8,000 cycles. Counters: 0x06020000 PWM
! interrupts, 0x06020004 FRT interrupts, 0x06020008 the status seen after
! the swap, 0x06020010 and 0x06020014 the two idle loops.
    .text
master_vectors:
    .long   master_start
    .long   0x0603F000          ! stack
    .fill   65,4,0
    .long   pwm_handler         ! entry 67: PWM

    .org    0x400
slave_vectors:
    .long   slave_start
    .long   0x0603E000
    .fill   78,4,0
    .long   frt_handler         ! entry 80: FRT compare match

    .org    0x800
master_start:
    mov.l   m_vdp,r1
    mov     #1,r0
    mov.w   r0,@r1              ! packed pixels, display on
    mov.l   m_fb,r2
    mov     #0,r3
    mov.l   m_128,r4
draw:
    mov.l   r3,@r2
    add     #4,r2
    dt      r4
    bf/s    draw
    add     #1,r3
    mov     #1,r0
    mov.w   r0,@(10,r1)         ! select buffer 1: shown from the next vertical blank
wait_swap:
    mov.w   @(10,r1),r0
    tst     #1,r0
    bt      wait_swap
    mov.l   m_seen,r2
    mov.l   r0,@r2
    mov.w   m_255,r0
    mov.w   r0,@(4,r1)          ! fill length: 256 words
    mov.w   m_0100,r0
    mov.w   r0,@(6,r1)          ! from byte 0x200
    mov.w   m_5a5a,r0
    mov.w   r0,@(8,r1)          ! the fill runs
    mov.l   m_dma,r2
    mov.l   m_fifo,r0
    mov.l   r0,@r2              ! SAR0
    mov.l   m_dest,r0
    mov.l   r0,@(4,r2)          ! DAR0
    mov     #16,r0
    mov.l   r0,@(8,r2)          ! TCR0
    mov.l   m_chcr,r0
    mov.l   r0,@(12,r2)         ! CHCR0: words, destination up, DREQ
    mov.l   m_dmaor,r2
    mov     #1,r0
    mov.l   r0,@r2
    mov.l   m_pwm,r2
    mov.w   m_cycle,r0
    mov.w   r0,@(2,r2)          ! a sample every 1,000 cycles
    mov.w   m_pwmctl,r0
    mov.w   r0,@r2              ! left channel on, an interrupt every 4 samples
    mov.l   m_sys,r1
    mov     #1,r0
    mov.w   r0,@r1              ! PWM interrupts on
    mov     #0,r0
    ldc     r0,sr
    mov.l   m_comm,r1
    mov.w   m_rd,r0
    mov.w   r0,@(12,r1)         ! "RD"
    mov.l   m_idle,r6
master_loop:
    mov.l   @r6,r0
    add     #1,r0
    bra     master_loop
    mov.l   r0,@r6

pwm_handler:
    mov.l   r0,@-r15
    mov.l   r1,@-r15
    mov.l   m_sys,r1
    mov.w   r0,@(28,r1)         ! clear the PWM interrupt
    mov.l   m_count,r1
    mov.l   @r1,r0
    add     #1,r0
    mov.l   r0,@r1
    mov.l   @r15+,r1
    mov.l   @r15+,r0
    rte                         ! pops PC and SR before its slot runs
    nop

    .align  2
m_vdp:      .long   0x20004100
m_fb:       .long   0x24000200
m_128:      .long   128
m_seen:     .long   0x06020008
m_dma:      .long   0xFFFFFF80
m_fifo:     .long   0x20004012
m_dest:     .long   0x26010000
m_chcr:     .long   0x00004401
m_dmaor:    .long   0xFFFFFFB0
m_pwm:      .long   0x20004030
m_sys:      .long   0x20004000
m_comm:     .long   0x20004020
m_idle:     .long   0x06020010
m_count:    .long   0x06020000
m_255:      .word   255
m_0100:     .word   0x0100
m_5a5a:     .word   0x5A5A
m_cycle:    .word   1001
m_pwmctl:   .word   0x0401
m_rd:       .word   0x5244

    .org    0xC00
slave_start:
    mov.l   s_iprb,r2
    mov.w   s_level,r0
    mov.w   r0,@r2              ! FRT at level 9
    mov     #0x50,r0
    mov.w   r0,@(6,r2)          ! compare-match vector 80
    mov.l   s_frt,r2
    mov     #0,r0
    mov.b   r0,@(7,r2)          ! TOCR: OCRA selected
    mov     #3,r0
    mov.b   r0,@(4,r2)
    mov     #-25,r0
    mov.b   r0,@(5,r2)          ! OCRA = 0x03E7 = 999
    mov     #0,r0
    mov.b   r0,@(6,r2)          ! clock / 8
    mov.b   r0,@(2,r2)
    mov.b   r0,@(3,r2)          ! FRC = 0
    mov     #1,r0
    mov.b   r0,@(1,r2)          ! CCLRA
    mov     #8,r0
    mov.b   r0,@r2              ! compare A interrupt on
    mov     #0,r0
    ldc     r0,sr
    mov.l   s_idle,r6
slave_loop:
    mov.l   @r6,r0
    add     #1,r0
    bra     slave_loop
    mov.l   r0,@r6

frt_handler:
    mov.l   r0,@-r15
    mov.l   r1,@-r15
    mov.l   s_frt,r1
    mov     #1,r0
    mov.b   r0,@(1,r1)          ! clear OCFA, keep CCLRA
    mov.l   s_count,r1
    mov.l   @r1,r0
    add     #1,r0
    mov.l   r0,@r1
    mov.l   @r15+,r1
    mov.l   @r15+,r0
    rte                         ! pops PC and SR before its slot runs
    nop

    .align  2
s_iprb:     .long   0xFFFFFE60
s_frt:      .long   0xFFFFFE10
s_idle:     .long   0x06020014
s_count:    .long   0x06020004
s_level:    .word   0x0900
