| Sprite status under netplay corrections: a band of 16-pixel sprites, more
| of them than a line holds and overlapping each other, some reaching into
| the left margin. Each vertical interrupt moves the band by player 1's pad,
| sets the sprite count and spacing from player 2's, rewrites the sprite
| table and counts the frame at 0xFF0104 (long). The main loop reads the VDP
| status through the whole frame and folds every overflow or collision it
| sees, with the line it saw it on, into a running sum at 0xFF0100 (long).
    .text
    .long   0x00FFFE00          | initial SSP
    .long   start               | initial PC
    .org    0x78
    .long   vint                | level 6 autovector
    .org    0x200
start:
    move.w  #0x2700,sr
    move.b  #0x40,0xA10009      | TH is an output on port 1
    move.b  #0x40,0xA1000B      | and on port 2
    lea     0xC00000,a1         | data port
    lea     0xC00004,a0         | control port
    lea     regs(pc),a2
    moveq   #12-1,d7
1:  move.w  (a2)+,(a0)
    dbra    d7,1b
    move.l  #0xC0020000,(a0)    | CRAM colour 1
    move.w  #0x0EEE,(a1)
    move.l  #0x40200000,(a0)    | VRAM 0x0020: tile 1, every pixel colour 1
    moveq   #16-1,d7
2:  move.w  #0x1111,(a1)
    dbra    d7,2b
    move.w  #96,0xFF0108        | band line
    move.w  #0x2000,sr
main:
    move.w  (a0),d0             | status; the read clears both flags
    andi.w  #0x0060,d0
    beq.s   main
    move.w  0xC00008,d1         | HV counter, the line in the high byte
    lsr.w   #8,d1
    add.w   d1,d0
    move.l  0xFF0100,d2
    rol.l   #3,d2
    eor.w   d0,d2
    move.l  d2,0xFF0100
    bra.s   main

| d1 = the pad word of the port whose data register a3 points at.
read_pad:
    move.b  #0x40,(a3)          | TH high
    nop
    move.b  (a3),d1
    lsl.w   #8,d1
    move.b  #0x00,(a3)          | TH low
    nop
    move.b  (a3),d1
    rts

vint:
    movem.l d0-d7/a0-a3,-(sp)
    lea     0xA10003,a3
    bsr.s   read_pad
    move.w  d1,d4               | player 1
    lea     0xA10005,a3
    bsr.s   read_pad
    move.w  d1,d5               | player 2
    | The band moves by 0 to 3 lines less one, as player 1's two low bits say.
    move.w  d4,d0
    lsr.w   #8,d0
    andi.w  #3,d0
    subq.w  #1,d0
    add.w   0xFF0108,d0
    andi.w  #0xFF,d0
    move.w  d0,0xFF0108
    | Player 2: 22 sprites 14 pixels apart (overlapping) until buttons take
    | them down to 18, or apart to 16.
    moveq   #22,d6
    btst    #10,d5
    bne.s   3f
    moveq   #18,d6
3:  moveq   #14,d3
    btst    #11,d5
    bne.s   4f
    moveq   #16,d3
4:  lea     0xC00004,a0
    lea     0xC00000,a1
    move.l  #0x70000003,(a0)    | VRAM 0xF000: the sprite table
    addi.w  #128,d0             | y field
    move.w  #128-40,d2          | x field of the first sprite, in the left margin
    moveq   #1,d7               | link to the next entry
5:  move.w  d0,(a1)
    move.w  d7,d1
    cmp.w   d6,d7
    bne.s   6f
    moveq   #0,d1               | the last one ends the list
6:  ori.w   #0x0500,d1          | 2 by 2 cells
    move.w  d1,(a1)
    move.w  #0x0001,(a1)        | tile 1, palette 0
    move.w  d2,(a1)
    add.w   d3,d2
    addq.w  #1,d7
    cmp.w   d6,d7
    ble.s   5b
    addq.l  #1,0xFF0104
    movem.l (sp)+,d0-d7/a0-a3
    rte

regs:
    .word   0x8004, 0x8164, 0x8230, 0x8407, 0x8578, 0x8700
    .word   0x8B00, 0x8C81, 0x8D3F, 0x8F02, 0x9001, 0x9200
