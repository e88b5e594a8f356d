| A busy frame: after starting the Z80 program at ROM 0x1000 as
| machine_sound does, the 68000 keeps writing VRAM through the data port,
| computes, and counts vertical interrupts at 0xFF0100.
    .text
    .long   0x00FFFE00
    .long   start
    .org    0x78
    .long   vint
    .org    0x200
start:
    move.w  #0x2700,sr
    move.b  #0x5A,0xFF8000
    move.w  #0x0100,0xA11100
    lea     0x1000,a0
    lea     0xA00000,a1
    move.w  #0x03FF,d0
1:  move.b  (a0)+,(a1)+
    dbra    d0,1b
    move.w  #0x0100,0xA11200
    move.w  #0x0000,0xA11100
    lea     0xC00004,a0
    lea     0xC00000,a1
    move.w  #0x8164,(a0)        | display on, vertical interrupts on
    move.w  #0x8F02,(a0)        | increment 2
    move.w  #0x2000,sr
    moveq   #0,d2
frame:
    move.l  #0x40000000,(a0)    | VRAM write at 0
    move.w  #255,d0
2:  move.w  d2,(a1)
    addq.w  #3,d2
    mulu.w  #5,d3
    add.l   d2,d3
    dbra    d0,2b
    addq.l  #1,0xFF010C
    bra.s   frame

vint:
    addq.l  #1,0xFF0100
    rte
