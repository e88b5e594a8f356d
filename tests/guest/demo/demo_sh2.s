! The SH-2 side of the demo image, copied to SDRAM 0x06000000 by the start-up.
!
! The master draws a 64 x 48 rectangle of scrolling colour bars in a white
! frame into the 32X frame buffer (packed pixels, 512 bytes a line), bounces
! it around the screen and shows a new picture every vertical blank. Colour
! 0 of its palette lies behind the console's planes, so they show wherever
! the rectangle is not. It also plays a square wave of about 131 Hz on the
! PWM, one pulse width per interrupt, and counts its pictures in COMM word 6.
! The slave sleeps between vertical blanks and counts them in COMM word 7.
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
    .fill   68,4,0
    .long   vblank_handler      ! entry 70: vertical blank

    .org    0x800
master_start:
    mov.l   m_palette,r1
    mov.l   m_colours,r2
    mov     #32,r3
palette_loop:
    mov.w   @r2+,r0
    mov.w   r0,@r1
    dt      r3
    bf/s    palette_loop
    add     #2,r1

    ! While the display is off a buffer swap is immediate, so both line
    ! tables are written before the picture is turned on.
    mov.l   m_vdp,r1
    bsr     line_table
    nop
    mov     #1,r0
    mov.w   r0,@(10,r1)
swap_first:
    mov.w   @(10,r1),r0
    tst     #1,r0
    bt      swap_first
    bsr     line_table
    nop
    mov     #1,r0
    mov.w   r0,@r1              ! packed pixels, colours with bit 15 in front

    mov.l   m_tone,r2
    mov     #21,r0
    mov.w   r0,@r2              ! interrupts to the next edge
    mov.w   m_low,r0
    mov.w   r0,@(2,r2)          ! pulse width now
    mov.l   m_pwm,r2
    mov.w   m_cycle,r0
    mov.w   r0,@(2,r2)          ! a sample every 1046 cycles: 22 kHz
    mov.w   m_pwmctl,r0
    mov.w   r0,@r2              ! both channels, an interrupt every 4 samples
    mov.l   m_sys,r2
    mov.w   m_mask,r0
    mov.w   r0,@r2              ! PWM interrupt on, the frame buffer stays with the SH-2s
    mov     #0,r0
    ldc     r0,sr

    mov     #40,r6              ! y of the rectangle
    mov     #20,r7              ! x / 2
    mov     #1,r11              ! y step
    mov     #1,r12              ! x step in words
    mov     #0,r8               ! pictures drawn
    mov.w   m_line,r10
frame_loop:
    mov     #0,r4               ! line
    mov.w   m_line,r5           ! the line's first word in the buffer
line_loop:
    mov.w   m_width,r0          ! 160 words: the whole line
    mov.w   r0,@(4,r1)
    mov     r5,r0
    mov.w   r0,@(6,r1)
    mov     #0,r0
    mov.w   r0,@(8,r1)
    bsr     fill_wait
    nop
    mov     r4,r3
    sub     r6,r3               ! row inside the rectangle
    mov     #48,r0
    cmp/hs  r0,r3
    bt      next_line
    mov     #31,r0              ! 32 words: the frame's colour across
    mov.w   r0,@(4,r1)
    mov     r5,r0
    add     r7,r0
    mov.w   r0,@(6,r1)
    mov.w   m_white,r0
    mov.w   r0,@(8,r1)
    bsr     fill_wait
    nop
    mov     r3,r0
    add     #-2,r0
    mov     #44,r2
    cmp/hs  r2,r0               ! the frame's top and bottom two rows
    bt      next_line
    mov     #29,r0              ! 30 words of bar inside the frame
    mov.w   r0,@(4,r1)
    mov     r5,r0
    add     r7,r0
    add     #1,r0
    mov.w   r0,@(6,r1)
    mov     r3,r0
    add     r8,r0
    shlr2   r0
    and     #15,r0
    add     #16,r0              ! colours 16-31, four rows each, moving up
    mov     r0,r2
    shll8   r2
    or      r2,r0
    mov.w   r0,@(8,r1)
    bsr     fill_wait
    nop
next_line:
    add     #1,r4
    add     r10,r5
    mov.w   m_lines,r0
    cmp/eq  r0,r4
    bf      line_loop

    add     r12,r7              ! bounce between x 0 and 256
    tst     r7,r7
    bt      flip_x
    mov.w   m_right,r0
    cmp/eq  r0,r7
    bf      x_done
flip_x:
    neg     r12,r12
x_done:
    add     r11,r6              ! and between y 0 and 176
    tst     r6,r6
    bt      flip_y
    mov.w   m_bottom,r0
    cmp/eq  r0,r6
    bf      y_done
flip_y:
    neg     r11,r11
y_done:
    add     #1,r8
    mov.l   m_comm,r2
    mov     r8,r0
    mov.w   r0,@(12,r2)         ! COMM word 6

    ! Show the new picture at the start of the next vertical blank.
wait_picture:
    mov.w   @(10,r1),r0
    cmp/pz  r0
    bf      wait_picture
wait_blank:
    mov.w   @(10,r1),r0
    cmp/pz  r0
    bt      wait_blank
    xor     #1,r0
    and     #1,r0
    bra     frame_loop
    mov.w   r0,@(10,r1)

! The line table of the buffer being drawn: line n at word 0x100 + 0x100 n.
line_table:
    mov.l   m_fb,r2
    mov.w   m_line,r3
    mov.w   m_lines,r4
    mov     r3,r5
table_loop:
    mov.w   r3,@r2
    add     #2,r2
    dt      r4
    bf/s    table_loop
    add     r5,r3
    rts
    nop

fill_wait:
    mov.w   @(10,r1),r0
    tst     #2,r0
    bf      fill_wait
    rts
    nop

! One pulse width per interrupt; every 21 interrupts (84 samples) the width
! flips between the two levels of the square wave.
pwm_handler:
    mov.l   r0,@-r15
    mov.l   r1,@-r15
    mov.l   r2,@-r15
    mov.l   m_sys,r1
    mov.w   r0,@(28,r1)         ! clear the PWM interrupt
    mov.l   m_tone,r1
    mov.w   @r1,r0
    dt      r0
    bf      same_level
    mov.w   @(2,r1),r0
    mov.w   m_cycle,r2
    sub     r0,r2
    mov     r2,r0
    mov.w   r0,@(2,r1)          ! the other level: cycle - width
    mov     #21,r0
same_level:
    mov.w   r0,@r1
    mov.w   @(2,r1),r0
    mov.l   m_pwm,r2
    mov.w   r0,@(8,r2)          ! into both channels' FIFOs
    mov.l   @r15+,r2
    mov.l   @r15+,r1
    mov.l   @r15+,r0
    rte
    nop

    .align  2
m_palette:  .long   0x20004200
m_colours:  .long   colours
m_vdp:      .long   0x20004100
m_fb:       .long   0x24000000
m_tone:     .long   0x06030000
m_pwm:      .long   0x20004030
m_sys:      .long   0x20004000
m_comm:     .long   0x20004020
m_low:      .word   459
m_cycle:    .word   1047
m_pwmctl:   .word   0x0405
m_mask:     .word   0x8001
m_line:     .word   0x0100
m_width:    .word   159
m_white:    .word   0x0101
m_lines:    .word   224
m_right:    .word   128
m_bottom:   .word   176

! Colour 0 behind the planes, 1 the frame's white, 16-31 a hue circle.
    .align  2
colours:
    .word   0x0000, 0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
    .word   0x94BF, 0x95FF, 0x971F, 0x97FC, 0x97F2, 0x97E8, 0xAFE5, 0xD7E5
    .word   0xFFE5, 0xFEA5, 0xFD65, 0xFCA8, 0xFCB2, 0xFCBC, 0xE0BF, 0xBCBF

    .org    0xC00
slave_start:
    mov.l   s_sys,r1
    mov.w   s_mask,r0
    mov.w   r0,@r1              ! vertical-blank interrupt on
    mov     #0,r0
    ldc     r0,sr
slave_loop:
    sleep
    bra     slave_loop
    nop

vblank_handler:
    mov.l   r0,@-r15
    mov.l   r1,@-r15
    mov.l   s_sys,r1
    mov.w   r0,@(22,r1)         ! clear the vertical-blank interrupt
    mov.l   s_comm,r1
    mov.w   @(14,r1),r0
    add     #1,r0
    mov.w   r0,@(14,r1)         ! COMM word 7
    mov.l   @r15+,r1
    mov.l   @r15+,r0
    rte
    nop

    .align  2
s_sys:      .long   0x20004000
s_comm:     .long   0x20004020
s_mask:     .word   0x8008
    .align  2
