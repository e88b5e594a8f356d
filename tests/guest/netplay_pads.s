| A two-player stand-in game: every vertical interrupt reads both pads (TH
| high and low), folds both words and the frame count into a running sum at
| 0xFF0100 (long), counts the frames at 0xFF0104 (long) and, every 64
| frames, writes the sum's low byte into the next byte of battery RAM.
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
    move.b  #0x01,0xA130F1      | battery RAM mapped and writable
    lea     0xC00004,a0
    move.w  #0x8164,(a0)        | display on, vertical interrupts on
    move.w  #0x2000,sr
idle:
    bra.s   idle

| d1 = the pad word of the port whose data register a1 points at.
read_pad:
    move.b  #0x40,(a1)          | TH high
    nop
    move.b  (a1),d1
    lsl.w   #8,d1
    move.b  #0x00,(a1)          | TH low
    nop
    move.b  (a1),d1
    rts

vint:
    movem.l d0-d2/a0-a1,-(sp)
    lea     0xA10003,a1
    bsr.s   read_pad
    move.w  d1,d2
    lea     0xA10005,a1
    bsr.s   read_pad
    move.l  0xFF0100,d0
    rol.l   #5,d0
    eor.w   d2,d0
    rol.l   #7,d0
    eor.w   d1,d0
    add.l   0xFF0104,d0
    move.l  d0,0xFF0100
    addq.l  #1,0xFF0104
    move.l  0xFF0104,d1
    andi.l  #63,d1
    bne.s   1f
    move.l  0xFF0104,d1
    lsr.l   #6,d1
    andi.l  #0x3FFF,d1
    add.l   d1,d1
    lea     0x200001,a0
    move.b  d0,0(a0,d1.l)
1:  movem.l (sp)+,d0-d2/a0-a1
    rte
