| The 68000 side of the polling image: waits in every polling-loop shape the
| 68000 translator knows, one after another. The vertical interrupt counts frames
| at FF0000 and raises three flags (FF0002 word, bit 0 of FF0005, FF8000
| byte); the main loop clears each flag and waits for it, passes the frame
| number to the master SH-2 in COMM word 1 and waits for its echo in COMM
| word 0, waits for the slave's first count in COMM word 3, and waits for
| the VDP's vertical blank to end. Each flag wait takes a vertical blank, so
| a round takes three frames. Counters: FF0010 rounds of the main loop.
    .text
    .long   0x00FFFE00          | initial SSP
    .long   start               | initial PC

    .org    0x2AE               | the 32X jump table's vertical interrupt slot
    jmp     vblank

    .org    0x800
start:
    move.w  #0x2700,sr
    lea     0xA15100,a0
    move.w  #0x0001,(a0)        | ADEN
    move.w  #0x0003,(a0)        | RES: the SH-2s start
    lea     0xFF0000,a1
    move.w  #0x8004,0xC00004
    move.w  #0x8164,0xC00004    | display and vertical interrupt on
    moveq   #0,d7
    move.w  #0x2500,sr
frame:
    addq.w  #1,d7

    move.w  #0,0xFF0002
poll_abs_long:                  | TST.W abs.L in work RAM
    tst.w   0xFF0002
    beq.s   poll_abs_long

    bclr    #0,5(a1)
poll_disp:                      | BTST #n,(d16,An) in work RAM
    btst    #0,5(a1)
    beq.s   poll_disp

    move.b  #0,0xFFFF8000
poll_abs_short:                 | TST.B abs.W, sign-extended into work RAM
    tst.b   0xFFFF8000.w
    beq.s   poll_abs_short

    move.w  d7,0x22(a0)         | COMM word 1: the frame for the master
poll_comm_cmp:                  | CMP.W (d16,An),Dn on a COMM word
    cmp.w   0x20(a0),d7
    bne.s   poll_comm_cmp
poll_comm_cmpi:                 | CMPI.W #imm,abs.L on a COMM word: the slave's count
    cmpi.w  #0,0xA15126
    beq.s   poll_comm_cmpi

poll_vdp:                       | the VDP status, which is never fast-forwarded
    btst    #3,0xC00005
    bne.s   poll_vdp

    addq.w  #1,0x10(a1)
    bra.s   frame

vblank:
    addq.w  #1,0xFF0000
    move.w  #1,0xFF0002
    bset    #0,0xFF0005
    move.b  #1,0xFFFF8000
    rte
