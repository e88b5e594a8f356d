| A stand-in for the game's main loop: turns the adapter on so that the
| 0x880000 window shows the ROM, then runs a loop whose first instruction
| lies at 0x883262, where the game dispatches on its mode. Work RAM
| 0xFF0100 counts the passes (long); each pass copies the byte at 0xFF0200
| to 0xFF0201, so a test sees what the guest read.
    .text
    .long   0x00FFFE00          | initial SSP
    .long   start               | initial PC
    .org    0x800
start:
    move.w  #0x2700,sr
    lea     0xA15100,a0
    move.w  #0x0001,(a0)        | ADEN
    jmp     0x883262
    .org    0x3262
pass:
    addq.l  #1,0xFF0100
    move.b  0xFF0200,0xFF0201
    bra.s   pass
