| Counts the vertical and horizontal interrupts and records the line of the
| first horizontal one. The test sets the VDP's line count before the first
| frame. Results in work RAM: 0xFF0100 vertical interrupts (long),
| 0xFF0104 horizontal interrupts (long), 0xFF0108 the V counter at the first
| horizontal interrupt (word, 0xFFFF until then), 0xFF010C main-loop passes.
    .text
    .long   0x00FFFE00          | initial SSP
    .long   start               | initial PC
    .org    0x70
    .long   hint                | level 4 autovector
    .org    0x78
    .long   vint                | level 6 autovector
    .org    0x200
start:
    move.w  #0x2700,sr
    move.w  #0xFFFF,0xFF0108
    lea     0xC00004,a0
    move.w  #0x8014,(a0)        | horizontal interrupts on
    move.w  #0x8164,(a0)        | display on, vertical interrupts on
    move.w  #0x2000,sr          | accept every level
loop:
    addq.l  #1,0xFF010C
    bra.s   loop

vint:
    addq.l  #1,0xFF0100
    rte

hint:
    move.l  d1,-(sp)
    addq.l  #1,0xFF0104
    cmpi.w  #0xFFFF,0xFF0108
    bne.s   1f
    move.w  0xC00008,d1
    lsr.w   #8,d1
    move.w  d1,0xFF0108
1:  move.l  (sp)+,d1
    rte
