| Waits for each vertical interrupt in STOP. Results in work RAM: 0xFF0100
| vertical interrupts (long), 0xFF010C wake-ups of the main loop (long).
    .text
    .long   0x00FFFE00
    .long   start
    .org    0x78
    .long   vint
    .org    0x200
start:
    move.w  #0x2700,sr
    lea     0xC00004,a0
    move.w  #0x8164,(a0)        | display on, vertical interrupts on
loop:
    stop    #0x2000
    addq.l  #1,0xFF010C
    bra.s   loop

vint:
    addq.l  #1,0xFF0100
    rte
