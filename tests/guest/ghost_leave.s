| A stand-in level that the player leaves whenever he likes, long before any
| goal: turns the adapter on so that the 0x880000 window shows the ROM, then
| runs a loop whose first instruction lies at 0x883262, where the game
| dispatches on its mode, once a frame. Each frame counts the long at FFE002
| and the idle frames at FFE052; a frame with B held on pad 1 writes 0xFFFF to
| the place word FFDFF2, which no stage has, so a followed stage ends there.
| The goal byte FFFDC5 is never set.
    .text
    .long   0x00FFFE00          | initial SSP
    .long   start               | initial PC
    .org    0x800
start:
    move.w  #0x2700,sr
    lea     0xA15100,a0
    move.w  #0x0001,(a0)        | ADEN
    lea     0xC00004,a5
    move.w  #0x8144,(a5)        | display on, so the status shows each blank
    jmp     0x883262
    .org    0x3262
pass:
    bsr.s   next_frame
    addq.l  #1,0xFFE002
    addq.w  #1,0xFFE052
    btst    #4,0xA10003         | B reads 0 while held
    bne.s   pass
    move.w  #0xFFFF,0xFFDFF2
    bra.s   pass

| Waits for the picture, then for the next vertical blank.
next_frame:
1:  btst    #3,1(a5)
    bne.s   1b
2:  btst    #3,1(a5)
    beq.s   2b
    rts
