! The SH-2 side of the sprite test image, copied to SDRAM 0x06000000 by the
! start-up. It holds four sprite routines at the addresses where the game
! keeps its own, each beginning with the game's first instruction word: a
! recolour that copies a graphic adding an amount to its nonzero pixels
! (0x06000810), a plain draw (0x06001380) that stores an unclipped, mode-0
! sprite at an even x through the overwrite image, and a scaled and a warped
! entry (0x06001F18, 0x060023EC) that return at once. Beside them: the bank
! table at 0x06003614 (bank 3: frames 0 and 2, frame 1 an empty slot), the
! clip variables at 0x06003834 and the graphics.
!
! Every frame the master writes the draw buffer's line table, a background
! long, recolours graphic A, draws A, its recoloured copy and graphic B over
! A's right half, writes a background word over A, makes a scaled and a
! warped call outside the picture, then swaps the buffers, waits for the
! swap and for the end of the vertical blank. 0x06020000 counts the frames
! drawn.
    .text
master_vectors:
    .long   master_start
    .long   0x0603F000          ! stack
    .fill   78,4,0

    .org    0x400
slave_vectors:
    .long   slave_start
    .long   0x0603E000
    .fill   78,4,0

! r1 = from, r2 = to, r3 = amount.
    .org    0x810
recolour:
    mov.l   r4,@-r15            ! the game's first word, 0x2F46
    mov     #8,r4
copy_box:
    mov.b   @r1+,r0
    mov.b   r0,@r2
    dt      r4
    bf/s    copy_box
    add     #1,r2
copy_record:
    mov.b   @r1+,r5
    mov.b   r5,@r2
    add     #1,r2
    mov.b   @r1+,r6
    mov.b   r6,@r2
    add     #1,r2
    cmp/eq  r5,r6
    bt      copy_done
    mov.b   @r1+,r0
    mov.b   r0,@r2
    add     #1,r2
    mov.b   @r1+,r0
    mov.b   r0,@r2
    add     #1,r2
    sub     r5,r6
copy_pixel:
    mov.b   @r1+,r0
    tst     r0,r0
    bt      copy_zero
    add     r3,r0
copy_zero:
    mov.b   r0,@r2
    dt      r6
    bf/s    copy_pixel
    add     #1,r2
    bra     copy_record
    nop
copy_done:
    rts
    mov.l   @r15+,r4

! r1 = x (even), r2 = y, r3 = flags (0), r4 = graphic.
    .org    0x1380
plain:
    .word   0xD91A              ! mov.l @(0x68,pc),r9: the overwrite image's first line
    shll8   r2
    shll    r2
    add     r2,r9
    add     r1,r9               ! the hotspot's byte
    add     #8,r4               ! past the box
plain_record:
    mov.b   @r4+,r5             ! start
    mov.b   @r4+,r6             ! end
    cmp/eq  r5,r6
    bt      plain_done
    mov.w   @r4+,r7             ! line x 256
    shll    r7
    add     r9,r7
    add     r5,r7
    sub     r5,r6
plain_pixel:
    mov.b   @r4+,r0
    mov.b   r0,@r7              ! a zero byte leaves the buffer as it was
    dt      r6
    bf/s    plain_pixel
    add     #1,r7
    bra     plain_record
    nop
plain_done:
    rts
    nop

    .org    0x13EC
plain_base: .long   0x24020200

    .org    0x1F18
scaled:
    .word   0xD02C              ! mov.l @(0xB0,pc),r0
    rts
    nop
    .org    0x1FCC
scaled_literal: .long   0

    .org    0x23EC
warped:
    .word   0x9043              ! mov.w @(0x86,pc),r0
    rts
    nop
    .org    0x2476
warped_literal: .word   0

    .org    0x2800
master_start:
    mov.l   m_vdp,r1
    mov     #1,r0
    mov.w   r0,@r1              ! packed pixels
    ! A palette of varied colours.
    mov.l   m_palette,r2
    mov.w   m_256,r4
    mov     #0,r3
    mov.w   m_step,r5
    mov.w   m_7fff,r6
palette:
    mov     r3,r0
    and     r6,r0
    mov.w   r0,@r2
    add     #2,r2
    dt      r4
    bf/s    palette
    add     r5,r3

frame:
    ! The line table: line g starts at word 0x100 + 0x100 g.
    mov.l   m_fb,r2
    mov.w   m_0100,r3
    mov     r3,r5
    mov.w   m_224,r4
line_table:
    mov.w   r3,@r2
    add     #2,r2
    dt      r4
    bf/s    line_table
    add     r5,r3
    ! Background under graphic A's top line, before any sprite.
    mov.l   m_before_at,r2
    mov.l   m_before,r0
    mov.l   r0,@r2

    mov.l   m_graphic_a,r1
    mov.l   m_copy,r2
    mov     #0x10,r3
    mov.l   m_recolour,r0
    jsr     @r0
    nop

    mov     #100,r1
    mov     #60,r2
    mov     #0,r3
    mov.l   m_graphic_a,r4
    mov.l   m_plain,r0
    jsr     @r0
    nop

    mov.w   m_140,r1
    mov     #60,r2
    mov     #0,r3
    mov.l   m_copy,r4
    mov.l   m_plain,r0
    jsr     @r0
    nop

    mov     #102,r1
    mov     #60,r2
    mov     #0,r3
    mov.l   m_graphic_b,r4
    mov.l   m_plain,r0
    jsr     @r0
    nop

    ! Background over graphic A's bottom line, after the sprites.
    mov.l   m_after_at,r2
    mov.w   m_after,r0
    mov.w   r0,@r2

    mov.w   m_1000,r1
    mov     #60,r2
    mov     #0,r3
    mov.l   m_graphic_a,r4
    mov.w   m_0180,r5
    mov.w   m_0180,r6
    mov.l   m_scaled,r0
    jsr     @r0
    nop

    mov.w   m_1000,r1
    mov     #60,r2
    mov     #0,r3
    mov.l   m_graphic_b,r4
    mov.l   m_warp_params,r5
    mov.l   m_warped,r0
    jsr     @r0
    nop

    ! Swap: show the buffer just drawn and wait until it is shown.
    mov.l   m_vdp,r1
    mov.w   @(10,r1),r0
    and     #1,r0
    xor     #1,r0
    mov     r0,r8
    mov.w   r0,@(10,r1)
wait_swap:
    mov.w   @(10,r1),r0
    and     #1,r0
    cmp/eq  r8,r0
    bf      wait_swap
wait_picture:
    mov.w   @(10,r1),r0         ! bit 15, the vertical blank, reads negative
    cmp/pz  r0
    bf      wait_picture
    mov.l   m_frames,r2
    mov.l   @r2,r0
    add     #1,r0
    bra     frame
    mov.l   r0,@r2

    .align  2
m_vdp:          .long   0x20004100
m_palette:      .long   0x20004200
m_fb:           .long   0x24000000
m_before_at:    .long   0x24007860     ! line 59, column 96
m_before:       .long   0x05050505
m_after_at:     .long   0x24007C60     ! line 61, column 96
m_graphic_a:    .long   0x06005000
m_graphic_b:    .long   0x06005100
m_copy:         .long   0x26005800
m_warp_params:  .long   0x06005900
m_recolour:     .long   0x06000810
m_plain:        .long   0x06001380
m_scaled:       .long   0x06001F18
m_warped:       .long   0x060023EC
m_frames:       .long   0x06020000
m_256:          .word   256
m_step:         .word   0x0C63
m_7fff:         .word   0x7FFF
m_0100:         .word   0x0100
m_224:          .word   224
m_after:        .word   0x0606
m_140:          .word   140
m_1000:         .word   1000
m_0180:         .word   0x0180

    .org    0x2C00
slave_start:
    bra     slave_start
    nop

    .org    0x3614
bank_table:
    .long   0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF
    .long   0x06004000          ! bank 3
    .fill   124,4,0xFFFFFFFF

    .org    0x3834
clip_left:      .word   0
clip_right:     .word   320
clip_top:       .long   0
clip_bottom:    .long   223 * 256
scale_min:      .word   0x40
scale_max:      .word   0x800

    .org    0x4000
frames_of_bank_3:
    .long   0x06005000          ! frame 0: graphic A
    .long   0xFFFFFFFF          ! frame 1: empty
    .long   0x26005100          ! frame 2: graphic B, through the cache-through alias

! Graphic A: columns -4..3, lines -2..1, one record of 8 pixels a line.
    .org    0x5000
graphic_a:
    .word   -4, 4, -2 * 256, 1 * 256
    .byte   -4, 4
    .word   -2 * 256
    .byte   0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28
    .byte   -4, 4
    .word   -1 * 256
    .byte   0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x20
    .byte   -4, 4
    .word   0
    .byte   0x21, 0, 0x23, 0x24, 0x25, 0x26, 0, 0x28
    .byte   -4, 4
    .word   1 * 256
    .byte   0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x20
    .byte   0, 0, 0, 0

! Graphic B: columns 0..3, lines 0..1.
    .org    0x5100
graphic_b:
    .word   0, 4, 0, 1 * 256
    .byte   0, 4
    .word   0
    .byte   0x31, 0x32, 0x33, 0x34
    .byte   0, 4
    .word   1 * 256
    .byte   0x35, 0, 0x37, 0x38
    .byte   0, 0, 0, 0

    .org    0x5900
warp_params:
    .word   0x100, 0, 0, 0x100, 0x100, 0, 0, 0x100
