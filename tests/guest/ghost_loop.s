| A stand-in for the game that takes a stage request only when the test lets
| it: turns the adapter on so that the 0x880000 window shows the ROM, waits
| until the byte at 0xFF0300 is not 0, then runs a loop whose first
| instruction lies at 0x883262, where the game dispatches on its mode. Work
| RAM 0xFF0100 counts the passes (long).
    .text
    .long   0x00FFFE00          | initial SSP
    .long   start               | initial PC
    .org    0x800
start:
    move.w  #0x2700,sr
    lea     0xA15100,a0
    move.w  #0x0001,(a0)        | ADEN
wait:
    tst.b   0xFF0300
    beq.s   wait
    jmp     0x883262
    .org    0x3262
pass:
    addq.l  #1,0xFF0100
    bra.s   pass
