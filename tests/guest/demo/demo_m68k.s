| The demo image: the 68000 side, with the Z80 and SH-2 programs built in.
|
| The 68000 sets up the console's video (a checkerboard on plane B, two
| banners of text on plane A, a ball sprite), loads and starts the Z80's sound
| program, turns the 32X on and releases the SH-2s, then moves the ball with
| pad 1's direction buttons, two pixels a frame.
|
| Its main loop stands in for the game's: it runs in the 0x880000 window with
| its first instruction at 0x883262, passed once a frame, where the game
| dispatches on its mode, and it keeps the game's variables for two scenes.
| Boot (mode 0) lasts until START is pressed and gives the title (mode
| 0x08), whose timer FFE200 counts from 0. A level (mode 0x18 or 0x58, entered by writing the
| mode, as a stage request does) counts the long at FFE002, the idle frames
| at FFE052 (0 on a frame with a button held) and a ring every 16 frames at
| FFE008; the goal byte FFFDC5 becomes 0xFF when the ball reaches the right
| edge, and 60 frames later the title begins again, with the place word
| FFDFF2 at 0xFFFF. The options screen (mode 0x40) only waits for frames,
| with the 68000 inside the game's own options loop. The loop's code lies
| away from the ROM offsets where the game patches hook the 68000.
|
| The build assembles this file twice: first without padding to sum the
| words from 0x200 (--defsym PAD=0), then with the sum in the header
| (--defsym CHECKSUM=...) and padded to 512 KiB with zeros, which add nothing
| to the sum.
    .text
    .long   0x00FFFE00          | initial SSP
    .long   start               | initial PC

    .org    0x100
    .include "signature.inc"
    .ascii  "        "
    .ascii  "(C)QRVL 2026.DEC"
    .ascii  "QUARVEL DEMO                                    "
    .ascii  "QUARVEL DEMO                                    "
    .ascii  "GM 00000000-00"
    .word   CHECKSUM
    .ascii  "J               "       | a three-button pad
    .long   0x00000000, 0x0007FFFF  | ROM
    .long   0x00FF0000, 0x00FFFFFF  | RAM
    .ascii  "            "
    .ascii  "            "
    .ascii  "                                        "
    .ascii  "JUE             "

    .org    0x3C0
    .ascii  "QUARVEL DEMO    "      | module name
    .long   0                       | version
    .long   sh2_code                | SH-2 program: ROM offset,
    .long   0                       | SDRAM offset,
    .long   sh2_end - sh2_code      | length
    .long   0x06000800              | master entry
    .long   0x06000C00              | slave entry
    .long   0x06000000              | master exception table
    .long   0x06000400              | slave exception table

    .equ    VDP_DATA, 0xC00000
    .equ    VDP_CTRL, 0xC00004
    .equ    PLANE_A, 0xC000
    .equ    PLANE_B, 0xE000
    .equ    SPRITES, 0xF000
    .equ    HSCROLL, 0xFC00
    .equ    BALL_TILE, 16
    .equ    BANNER, 0x8000          | high priority over the ball

| Sets the VDP's write address in VRAM.
    .macro  vram_write address
    move.l  #(0x40000000 + (((\address) & 0x3FFF) << 16) + ((\address) >> 14)),(a5)
    .endm

    .org    0x800
start:
    move.w  #0x2700,sr
    lea     VDP_DATA,a4
    lea     VDP_CTRL,a5
    lea     vdp_registers(pc),a0
    moveq   #(vdp_registers_end - vdp_registers) / 2 - 1,d0
1:  move.w  (a0)+,(a5)
    dbra    d0,1b

    move.l  #0xC0000000,(a5)    | CRAM from colour 0
    lea     palettes(pc),a0
    moveq   #32 - 1,d0
1:  move.w  (a0)+,(a4)
    dbra    d0,1b

    | Tiles 0-2: empty, and the checkerboard's two squares.
    vram_write 0x0000
    moveq   #0,d1
    bsr     tile_fill
    move.l  #0x11111111,d1
    bsr     tile_fill
    move.l  #0x22222222,d1
    bsr     tile_fill

    vram_write BALL_TILE * 32
    lea     ball(pc),a0
    moveq   #4 * 8 - 1,d0
1:  move.l  (a0)+,(a4)
    dbra    d0,1b

    | The font, one bit a pixel, into tiles 32-95, so that a character's
    | tile is its code: colour 3 on the banner's colour 4.
    vram_write 32 * 32
    lea     font(pc),a0
    move.w  #64 * 8 - 1,d0
1:  move.b  (a0)+,d1
    moveq   #0,d2
    moveq   #8 - 1,d3
2:  lsl.l   #4,d2
    add.b   d1,d1
    bcs.s   3f
    addq.b  #4,d2
    bra.s   4f
3:  addq.b  #3,d2
4:  dbra    d3,2b
    move.l  d2,(a4)
    dbra    d0,1b

    | Plane B: squares of 2 x 2 cells.
    vram_write PLANE_B
    moveq   #0,d1               | row
1:  moveq   #0,d2               | column
2:  move.w  d1,d3
    eor.w   d2,d3
    lsr.w   #1,d3
    andi.w  #1,d3
    addq.w  #1,d3
    move.w  d3,(a4)
    addq.w  #1,d2
    cmpi.w  #64,d2
    bne.s   2b
    addq.w  #1,d1
    cmpi.w  #32,d1
    bne.s   1b

    | Plane A: empty but for the two banners.
    vram_write PLANE_A
    move.w  #64 * 32 - 1,d0
1:  move.w  #0,(a4)
    dbra    d0,1b
    moveq   #1,d0
    lea     title(pc),a0
    bsr     banner
    moveq   #24,d0
    lea     controls(pc),a0
    bsr     banner

    vram_write HSCROLL
    move.l  #0,(a4)
    move.l  #0x40000010,(a5)    | VSRAM
    move.l  #0,(a4)

    move.w  #64,d6              | ball x
    move.w  #104,d7             | ball y
    bsr     put_ball
    move.w  #0x8144,(a5)        | display on

    | The Z80 is still held in reset from power-on, so its RAM is free.
    move.w  #0x0100,0xA11100    | request the Z80 bus
    lea     z80_code(pc),a0
    lea     0xA00000,a1
    move.w  #z80_end - z80_code - 1,d0
1:  move.b  (a0)+,(a1)+
    dbra    d0,1b
    move.w  #0x0100,0xA11200    | release the Z80's reset
    move.w  #0x0000,0xA11100    | and its bus

    lea     0xA15100,a0
    move.w  #0x0001,(a0)        | the 32X adapter on
    move.w  #0x8003,(a0)        | the SH-2s start and own the frame buffer

    move.b  #0x40,0xA10009      | pad 1: TH is an output
    move.b  #0x40,0xA10003      | TH high: up, down, left, right, B, C
    moveq   #-1,d5              | no scene begun yet
    jmp     main_loop + 0x880000

| Eight longs of d1: one tile.
| Eight longs of d1: one tile.
tile_fill:
    moveq   #8 - 1,d0
1:  move.l  d1,(a4)
    dbra    d0,1b
    rts

| Rows d0 to d0 + 2 of plane A become a banner, with the zero-ended text at
| a0 centred on the middle row.
banner:
    move.w  d0,d1
    lsl.w   #7,d1               | 128 bytes a row
    addi.w  #PLANE_A,d1
    move.w  #3 * 64 - 1,d2
    bsr     set_vram
1:  move.w  #BANNER + 0x20,(a4)
    dbra    d2,1b
    move.l  a0,a1
    moveq   #0,d2
1:  tst.b   (a1)+
    beq.s   2f
    addq.w  #1,d2
    bra.s   1b
2:  moveq   #40,d3
    sub.w   d2,d3
    andi.w  #0xFFFE,d3          | (40 - length) / 2 cells, as bytes
    addi.w  #128,d1
    add.w   d3,d1
    bsr     set_vram
    moveq   #0,d3
1:  move.b  (a0)+,d3
    beq.s   2f
    ori.w   #BANNER,d3
    move.w  d3,(a4)
    moveq   #0,d3
    bra.s   1b
2:  rts

| The VDP's write address in VRAM from d1.
set_vram:
    move.l  d1,-(sp)
    andi.l  #0xFFFF,d1
    lsl.l   #2,d1
    lsr.w   #2,d1
    swap    d1
    ori.l   #0x40000000,d1
    move.l  d1,(a5)
    move.l  (sp)+,d1
    rts

vdp_registers:
    .word   0x8004              | no line interrupt
    .word   0x8104              | display off while setting up
    .word   0x8200 + (PLANE_A >> 10)
    .word   0x832C              | window (unused) at 0xB000
    .word   0x8400 + (PLANE_B >> 13)
    .word   0x8500 + (SPRITES >> 9)
    .word   0x8700              | backdrop: colour 0
    .word   0x8AFF
    .word   0x8B00              | whole-screen scrolling
    .word   0x8C81              | 40 cells wide
    .word   0x8D00 + (HSCROLL >> 10)
    .word   0x8F02              | address step 2
    .word   0x9001              | planes of 64 x 32 cells
    .word   0x9100              | no window
    .word   0x9200
vdp_registers_end:

| Palette 0: black, the squares' two blues, text yellow, banner dark blue.
| Palette 1: the ball's dark red, red, orange and highlight.
palettes:
    .word   0x0000, 0x0822, 0x0A44, 0x02EE, 0x0400, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
    .word   0x0000, 0x0006, 0x002C, 0x008E, 0x0AEE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0

title:
    .asciz  "QUARVEL DEMO"
controls:
    .asciz  "D-PAD MOVES THE BALL"

| Tiles in the order a 2 x 2 sprite takes them: down the left column first.
    .align  2
ball:
    | top left
    .long   0x00000111
    .long   0x00011222
    .long   0x00123332
    .long   0x01233443
    .long   0x01234443
    .long   0x12334432
    .long   0x12333322
    .long   0x12233222
    | bottom left
    .long   0x12222222
    .long   0x12222222
    .long   0x12222222
    .long   0x01222222
    .long   0x01222222
    .long   0x00122222
    .long   0x00011222
    .long   0x00000111
    | top right
    .long   0x11100000
    .long   0x22211000
    .long   0x22222100
    .long   0x22222210
    .long   0x22222210
    .long   0x22222221
    .long   0x22222221
    .long   0x22222221
    | bottom right
    .long   0x22222221
    .long   0x22222221
    .long   0x22222221
    .long   0x22222210
    .long   0x22222210
    .long   0x22222100
    .long   0x22211000
    .long   0x11100000

| Eight rows of a character from 0x20 to 0x5F; characters not listed are blank.
    .macro  glyph code, a, b, c, d, e, f, g, h
    .org    font + ((\code) - 0x20) * 8
    .byte   \a, \b, \c, \d, \e, \f, \g, \h
    .endm
font:
    glyph   '-', 0, 0, 0, 0b01111100, 0, 0, 0, 0
    glyph   'A', 0b00111000, 0b01101100, 0b11000110, 0b11000110, 0b11111110, 0b11000110, 0b11000110, 0
    glyph   'B', 0b11111100, 0b11000110, 0b11000110, 0b11111100, 0b11000110, 0b11000110, 0b11111100, 0
    glyph   'D', 0b11111000, 0b11001100, 0b11000110, 0b11000110, 0b11000110, 0b11001100, 0b11111000, 0
    glyph   'E', 0b11111110, 0b11000000, 0b11000000, 0b11111100, 0b11000000, 0b11000000, 0b11111110, 0
    glyph   'H', 0b11000110, 0b11000110, 0b11000110, 0b11111110, 0b11000110, 0b11000110, 0b11000110, 0
    glyph   'L', 0b11000000, 0b11000000, 0b11000000, 0b11000000, 0b11000000, 0b11000000, 0b11111110, 0
    glyph   'M', 0b11000110, 0b11101110, 0b11111110, 0b11010110, 0b11000110, 0b11000110, 0b11000110, 0
    glyph   'O', 0b01111100, 0b11000110, 0b11000110, 0b11000110, 0b11000110, 0b11000110, 0b01111100, 0
    glyph   'P', 0b11111100, 0b11000110, 0b11000110, 0b11111100, 0b11000000, 0b11000000, 0b11000000, 0
    glyph   'Q', 0b01111100, 0b11000110, 0b11000110, 0b11000110, 0b11011110, 0b11001100, 0b01111010, 0
    glyph   'R', 0b11111100, 0b11000110, 0b11000110, 0b11111100, 0b11011000, 0b11001100, 0b11000110, 0
    glyph   'S', 0b01111100, 0b11000110, 0b11000000, 0b01111100, 0b00000110, 0b11000110, 0b01111100, 0
    glyph   'T', 0b11111110, 0b00111000, 0b00111000, 0b00111000, 0b00111000, 0b00111000, 0b00111000, 0
    glyph   'U', 0b11000110, 0b11000110, 0b11000110, 0b11000110, 0b11000110, 0b11000110, 0b01111100, 0
    glyph   'V', 0b11000110, 0b11000110, 0b11000110, 0b11000110, 0b11000110, 0b01101100, 0b00111000, 0
    .org    font + 64 * 8

    .equ    MODE, 0xFFDFDE
    .equ    TITLE_TIMER, 0xFFE200
    .equ    FRAME_COUNT, 0xFFE002
    .equ    RINGS, 0xFFE008
    .equ    IDLE, 0xFFE052
    .equ    GOAL, 0xFFFDC5
    .equ    PLACE, 0xFFDFF2

    .org    0x3262
| d4: frames since the level began; d3: frames left after the goal;
| d5: the mode of the scene running.
main_loop:
    move.w  MODE,d0
    cmp.w   d5,d0
    beq.s   1f
    move.w  d0,d5               | a new scene
    cmpi.w  #0x08,d5
    bne.s   2f
    move.w  #0,TITLE_TIMER
    move.b  #0,GOAL
    bra.s   1f
2:  bsr     is_level
    bne.s   1f
    move.w  #0,RINGS
    move.w  #0,IDLE
    move.b  #0,GOAL
    moveq   #0,d4
    moveq   #0,d3
    move.w  #64,d6
    move.w  #104,d7
1:  cmpi.w  #0x40,d5
    bne.s   1f
    jmp     options_loop + 0x880000
1:  btst    #3,1(a5)
    bne.s   1b                  | wait for the picture
2:  btst    #3,1(a5)
    beq.s   2b                  | and for the next vertical blank
    move.b  0xA10003,d0         | buttons read 0 while held
    move.b  d0,d2               | kept for the idle count
    move.b  #0x00,0xA10003      | TH low: A and START
    nop
    move.b  0xA10003,d1
    move.b  #0x40,0xA10003      | TH high again
    btst    #0,d0
    bne.s   1f
    subq.w  #2,d7
1:  btst    #1,d0
    bne.s   1f
    addq.w  #2,d7
1:  btst    #2,d0
    bne.s   1f
    subq.w  #2,d6
1:  btst    #3,d0
    bne.s   1f
    addq.w  #2,d6
1:  tst.w   d6                  | keep the ball on the screen
    bpl.s   1f
    moveq   #0,d6
1:  cmpi.w  #320 - 16,d6
    ble.s   1f
    move.w  #320 - 16,d6
1:  tst.w   d7
    bpl.s   1f
    moveq   #0,d7
1:  cmpi.w  #224 - 16,d7
    ble.s   1f
    move.w  #224 - 16,d7
1:  bsr     scene_frame
    bsr     put_ball
    addq.l  #1,0xFF0000         | frames seen
    bra     main_loop

| Z set when the mode in d5 is a level.
is_level:
    cmpi.w  #0x18,d5
    beq.s   1f
    cmpi.w  #0x58,d5
1:  rts

| One frame of the scene in d5; d2 and d1 hold the pad bits read this frame
| with TH high and low.
scene_frame:
    tst.w   d5
    bne.s   1f
    btst    #5,d1               | START
    bne.s   9f
    move.w  #0x08,MODE
    rts
1:  cmpi.w  #0x08,d5
    bne.s   2f
    addq.w  #1,TITLE_TIMER
    rts
2:  bsr     is_level
    bne.s   9f
    addq.l  #1,FRAME_COUNT
    addq.w  #1,IDLE
    andi.b  #0x3F,d2
    cmpi.b  #0x3F,d2
    beq.s   3f
    move.w  #0,IDLE             | a button held
3:  addq.w  #1,d4
    move.w  d4,d0
    andi.w  #15,d0
    bne.s   4f
    addq.w  #1,RINGS
4:  tst.b   GOAL
    bne.s   5f
    cmpi.w  #320 - 16,d6
    blt.s   9f
    move.b  #0xFF,GOAL
    moveq   #60,d3
    rts
5:  subq.w  #1,d3
    bne.s   9f
    move.w  #0x08,MODE          | back to the title
    move.w  #0xFFFF,PLACE       | which has no place, so a followed stage ends
9:  rts

| Sprite 0 at (d6, d7).
put_ball:
    vram_write SPRITES
    move.w  d7,d0
    addi.w  #128,d0
    move.w  d0,(a4)
    move.w  #0x0500,(a4)        | 2 x 2 cells, the last sprite
    move.w  #0x2000 + BALL_TILE,(a4)   | palette 1
    move.w  d6,d0
    addi.w  #128,d0
    move.w  d0,(a4)
    rts

z80_code:
    .incbin "demo_z80.bin"
z80_end:

    .align  4
sh2_code:
    .incbin "demo_sh2.bin"
sh2_end:
    .align  4

| The options screen (mode 0x40) waits out each frame inside the 200 bytes
| from 0x8869C2 where the game's own options loop lies, and goes back through
| the main loop once a frame, so that requests are still taken there.
    .org    0x69C2
options_loop:
1:  btst    #3,1(a5)
    bne.s   1b                  | wait for the picture
2:  btst    #3,1(a5)
    beq.s   2b                  | and for the next vertical blank
    addq.l  #1,0xFF0000         | frames seen
    jmp     main_loop + 0x880000

    .if     PAD
    .org    0x80000 - 4
    .long   0
    .endif
