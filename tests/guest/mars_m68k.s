| The 68000 side of the 32X test image: turns the adapter on, releases the
| SH-2s, waits for the master's "RD" in COMM word 6, then feeds sixteen words
| 0x1000..0x100F through the DREQ FIFO and leaves "OK" in COMM word 7.
    .text
    .long   0x00FFFE00          | initial SSP
    .long   start               | initial PC
    .org    0x800
start:
    move.w  #0x2700,sr
    lea     0xA15100,a0
    move.w  #0x0001,(a0)        | ADEN
    move.w  #0x0003,(a0)        | RES: the SH-2s start
wait:
    cmpi.w  #0x5244,0x2C(a0)
    bne.s   wait
    move.w  #16,0x10(a0)        | DREQ length in words
    move.w  #0x0004,0x06(a0)    | 68S: the transfer starts
    move.w  #0x1000,d0
    moveq   #15,d1
feed:
    move.w  d0,0x12(a0)
    addq.w  #1,d0
    dbra    d1,feed
    move.w  #0x4F4B,0x2E(a0)
loop:
    addq.l  #1,0xFF0000
    bra.s   loop
