| Loads the Z80 program placed at ROM 0x1000 into Z80 RAM while holding the
| Z80 bus, leaves a byte at 0xFF8000 for the Z80's bank window, releases the
| Z80 and then spins, counting passes at 0xFF010C.
    .text
    .long   0x00FFFE00
    .long   start
    .org    0x200
start:
    move.w  #0x2700,sr
    move.b  #0x5A,0xFF8000
    move.w  #0x0100,0xA11100    | request the Z80 bus
    lea     0x1000,a0
    lea     0xA00000,a1
    move.w  #0x03FF,d0
1:  move.b  (a0)+,(a1)+
    dbra    d0,1b
    move.w  #0x0100,0xA11200    | release the Z80 reset
    move.w  #0x0000,0xA11100    | give the bus back
loop:
    addq.l  #1,0xFF010C
    bra.s   loop
