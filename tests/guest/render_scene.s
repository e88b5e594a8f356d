| Sets up a small VDP scene and idles: palettes, four tiles, plane B as a
| checkerboard, plane A with a tile on every fifth cell, a window band over
| the top eight lines, three sprites and a plane-A scroll. Interrupts stay
| masked; the test reads the output frame.
    .text
    .long   0x00FFFE00          | initial SSP
    .long   start               | initial PC
    .org    0x200
start:
    move.w  #0x2700,sr
    lea     0xC00000,a1         | data port
    lea     0xC00004,a0         | control port
    lea     regs(pc),a2
    moveq   #13-1,d7
1:  move.w  (a2)+,(a0)
    dbra    d7,1b

    move.l  #0xC0000000,(a0)    | CRAM from 0
    lea     palette(pc),a2
    moveq   #64-1,d7
2:  move.w  (a2)+,(a1)
    dbra    d7,2b

    move.l  #0x40200000,(a0)    | VRAM 0x0020: tiles 1..4
    lea     tiles(pc),a2
    move.w  #64-1,d7
3:  move.w  (a2)+,(a1)
    dbra    d7,3b

    move.l  #0x60000003,(a0)    | VRAM 0xE000: plane B
    moveq   #0,d0
4:  move.w  d0,d1
    lsr.w   #6,d1               | row
    move.w  d0,d2
    lsr.w   #1,d2               | column / 2
    lsr.w   #1,d1               | row / 2
    add.w   d2,d1
    andi.w  #1,d1
    addq.w  #1,d1               | tile 1 or 2, palette 0
    move.w  d1,(a1)
    addq.w  #1,d0
    cmpi.w  #64*32,d0
    bne.s   4b

    move.l  #0x40000003,(a0)    | VRAM 0xC000: plane A
    moveq   #0,d0
    moveq   #0,d3               | counts to 5
5:  moveq   #0,d1
    tst.w   d3
    bne.s   6f
    move.w  #0x2003,d1          | tile 3, palette 1
6:  move.w  d1,(a1)
    addq.w  #1,d3
    cmpi.w  #5,d3
    bne.s   7f
    moveq   #0,d3
7:  addq.w  #1,d0
    cmpi.w  #64*32,d0
    bne.s   5b

    move.l  #0x70000002,(a0)    | VRAM 0xB000: window row 0
    moveq   #64-1,d7
8:  move.w  #0xC004,(a1)        | tile 4, palette 2, high priority
    dbra    d7,8b

    move.l  #0x68000002,(a0)    | VRAM 0xA800: sprites
    lea     sprites(pc),a2
    moveq   #12-1,d7
9:  move.w  (a2)+,(a1)
    dbra    d7,9b

    move.l  #0x6C000002,(a0)    | VRAM 0xAC00: scroll of planes A and B
    move.w  #0x0004,(a1)
    move.w  #0x03F0,(a1)

idle:
    bra.s   idle

regs:
    .word   0x8004, 0x8144, 0x8230, 0x832C, 0x8407, 0x8554, 0x8701
    .word   0x8B00, 0x8C81, 0x8D2B, 0x8F02, 0x9001, 0x9201
palette:
    .word   0x0000, 0x0200, 0x0444, 0x0888, 0x0000, 0x0000, 0x0000, 0x0000
    .word   0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000
    .word   0x0000, 0x000E, 0x006E, 0x00EE, 0x0000, 0x0000, 0x0000, 0x0000
    .word   0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000
    .word   0x0000, 0x00E0, 0x0EEE, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000
    .word   0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000
    .word   0x0000, 0x0E00, 0x0E0E, 0x0EE0, 0x0000, 0x0000, 0x0000, 0x0000
    .word   0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000
tiles:
    | 1: solid colour 2; 2: solid colour 3
    .long   0x22222222, 0x22222222, 0x22222222, 0x22222222
    .long   0x22222222, 0x22222222, 0x22222222, 0x22222222
    .long   0x33333333, 0x33333333, 0x33333333, 0x33333333
    .long   0x33333333, 0x33333333, 0x33333333, 0x33333333
    | 3: a diamond in colours 1..3
    .long   0x00011000, 0x00122100, 0x01233210, 0x12333321
    .long   0x12333321, 0x01233210, 0x00122100, 0x00011000
    | 4: a bar of colour 2 over colour 1
    .long   0x11111111, 0x12222221, 0x12000021, 0x12000021
    .long   0x12000021, 0x12000021, 0x12222221, 0x11111111
sprites:
    | y, size and link, attribute, x
    .word   128+40,  0x0F01, 0x6003, 128+60
    .word   128+100, 0x0502, 0x6803, 128+200
    .word   128+150, 0x0000, 0x6004, 128+300
