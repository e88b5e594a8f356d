| The game's level variant set-up with its variant routines, the object-list
| walker and its object kind table with the stubs that follow it, at their
| 68000 addresses. Assembled as a ROM image: ROM offset 0
| is 68000 address 0x880000. Slot targets outside these listings are plain
| branch targets; no code is placed there.
    .text
rom:                            | 68000 address 0x880000
| A stand-in for the record service: it always reports a full list (N set).
    .org 0x881702 - 0x880000
    moveq   #-1,%d0
    rts

| The idle-timeout object: its dispatch, deletion tail, start and wait, and
| the two routines the wait calls.
    .org 0x8A9CF2 - 0x880000
idle_dispatch:
    ori.b   #0,%d0                | four bytes, eight cycles; its flags are overwritten
    moveq   #0x7E,%d0
    and.b   0x24(%a6),%d0
    lea     rom+0x29D0E(%pc,%d0.w),%a0
    adda.w  (%a0),%a0
    moveq   #0x7E,%d0
    and.b   0x25(%a6),%d0
    adda.w  %d0,%a0
    adda.w  (%a0),%a0
    jmp     (%a0)
| First level of the routine table: entry 0 leads to our own second level.
    .org 0x8A9D0E - 0x880000
    .word   0x8A9DA0 - 0x8A9D0E
    .org 0x8A9D16 - 0x880000
idle_delete:
    jsr     0x88176E
    rts
    .org 0x8A9D2C - 0x880000
idle_start:
    cmpi.w  #4,0xDFF2.w
    bgt.s   idle_delete
    clr.w   4(%a6)
    clr.w   0x26(%a6)
    clr.w   0x2C(%a6)
    addq.b  #2,0x25(%a6)
    rts
    .org 0x8A9D56 - 0x880000
idle_wait:
    btst    #2,0xC21C.w
    bne.w   idle_end
    bsr.w   idle_characters
    bne.w   idle_clear
    btst    #0,0xFCEA.w
    beq.w   idle_clear
    cmpi.w  #0x9000,0xE010.w
    bcc.w   idle_end
    bsr.w   idle_count
    cmpi.w  #3600,0x26(%a6)
    bcs.s   1f
    addq.b  #2,0x25(%a6)
    moveq   #0x25,%d0
    jsr     0x8F6E76
1:  rts
| Second level of our routine table: start, wait, then (0x0C) the deletion.
    .org 0x8A9DA0 - 0x880000
    .word   0x8A9D2C - 0x8A9DA0, 0x8A9D56 - 0x8A9DA2, 0, 0, 0, 0, 0x8A9D16 - 0x8A9DAC
    .org 0x8A9E58 - 0x880000
idle_end:
    move.w  0x2C(%a6),%d0
    beq.s   1f
    movea.w %d0,%a0
    clr.w   0x2A(%a0)
1:  move.b  #0x0C,0x25(%a6)
    rts
    .org 0x8A9E9E - 0x880000
idle_characters:
    movea.w 0xE034.w,%a0
    move.b  0x24(%a0),%d0
    movea.w 0xE036.w,%a0
    or.b    0x24(%a0),%d0
    btst    #5,%d0
    rts
idle_count:
    lea     0xE05C.w,%a0
    tst.b   (%a0)
    bmi.s   1f
    tst.b   2(%a0)
    bne.s   idle_clear
1:  lea     0xE04C.w,%a0
    tst.b   2(%a0)
    bne.s   idle_clear
    addq.w  #1,0x26(%a6)
    rts
idle_clear:
    clr.w   0x26(%a6)
    rts

| The idle-timeout object's appearance, flight and companion, with the
| palette-queue append the set-up jumps to.
    .org 0x8A9F04 - 0x880000
    move.l  #0x00000119,0x10(%a6)
    move.w  #0x5080,4(%a6)
    move.w  #0x0204,0x20(%a6)
    lea     0x9D3C5E,%a0
    move.w  #0x0093,%d0
    moveq   #0x20,%d1
    jmp     0x8B4B36
    .org 0x8A9F3A - 0x880000
    bsr.s   rom+0x29F04
    move.w  #0xFF40,0x18(%a6)
    move.w  #0x0070,0x1C(%a6)
    moveq   #0x40,%d0
    move.w  %d0,0x3C(%a6)
    move.w  %d0,0x3E(%a6)
    addq.b  #2,0x25(%a6)
    bra.s   idle_position
    addq.w  #2,0x18(%a6)          | 0x8A9F58, the slide in
    bne.s   idle_position
    addq.b  #2,0x25(%a6)
idle_position:
    move.w  0x18(%a6),%d0
    move.w  0x1C(%a6),%d1
    add.w   0xDFE8.w,%d0
    add.w   0xDFEA.w,%d1
    move.w  %d0,8(%a6)
    move.w  %d1,0xC(%a6)
    rts
    subq.w  #1,0x1C(%a6)          | 0x8A9F7C, grow and rise
    addi.l  #0x8000,0x18(%a6)
    moveq   #4,%d0
    add.w   0x3C(%a6),%d0
    move.w  %d0,0x3C(%a6)
    move.w  %d0,0x3E(%a6)
    cmpi.w  #0x100,%d0
    bne.s   1f
    addq.b  #2,0x25(%a6)
    moveq   #0x36,%d0
    jsr     0x8F6E76
    addq.b  #1,0x20(%a6)
    bsr.w   idle_companion
    bne.s   1f
    move.w  #0xF800,0x22(%a0)
    moveq   #4,%d0
    add.b   4(%a6),%d0
    move.b  %d0,4(%a0)
1:  bra.s   idle_position
    moveq   #6,%d7                | 0x8A9FC4, the flight
    bra.s   idle_flight
    .org 0x8A9FD8 - 0x880000
idle_flight:
    add.w   %d7,8(%a6)
    moveq   #-40,%d0
    bsr.w   idle_ease
    cmpi.w  #0x0178,0x14(%a6)
    bcs.s   1f
    addq.b  #2,0x25(%a6)
1:  rts
    .org 0x8AA03E - 0x880000
idle_companion:
    clr.w   0x2C(%a6)
    moveq   #6,%d0
    jsr     0x881702
    bmi.s   1f
    move.w  6(%a6),6(%a0)
    move.w  #0x0400,0x24(%a0)
    move.w  %a0,0x2C(%a6)
    move.w  %a6,0x2A(%a0)
    cmp.w   %d0,%d0               | Z set, N, V and C clear, X kept
1:  rts
idle_ease:
    movea.w 0xE034.w,%a0
    add.w   0xC(%a0),%d0
    sub.w   0xC(%a6),%d0
    swap    %d0
    asr.l   #2,%d0
    andi.w  #0xC000,%d0
    add.l   %d0,0xC(%a6)
    rts
    .org 0x8AA2B0 - 0x880000
    move.l  #0x029D3DCE,0x10(%a6)
    move.w  #0x1904,0x20(%a6)
    clr.b   5(%a6)
    clr.l   0x3C(%a6)
    addq.b  #2,0x25(%a6)
    rts
    movea.w 0x2A(%a6),%a0         | 0x8AA2CC, the companion's frame
    bsr.s   idle_follow
    moveq   #3,%d0
    and.w   0xE004.w,%d0
    add.w   %d0,%d0
    move.b  rom+0x2A2EE(%pc,%d0.w),%d1
    move.b  %d1,0x3C(%a6)
    move.b  %d1,0x3E(%a6)
    move.b  rom+0x2A2EF(%pc,%d0.w),5(%a6)
    rts
| A pair table of our own: scale byte and display byte for four frames.
    .byte   0x10, 1, 0x20, 2, 0x30, 3, 0x40, 4
idle_follow:
    move.b  0x22(%a6),%d0
    move.b  0x23(%a6),%d1
    ext.w   %d0
    ext.w   %d1
    add.w   8(%a0),%d0
    move.w  %d0,8(%a6)
    add.w   0xC(%a0),%d1
    move.w  %d1,0xC(%a6)
    rts

| The level variant set-up: create the idle-timeout record, then call the
| variant routine that the place, level and time of day select.
    .org 0x8AA442 - 0x880000
create_idle:
    moveq   #6,%d0
    jsr     0x881702
    bmi.s   1f
    move.w  #0x00F0,6(%a0)
    clr.w   0x24(%a0)
1:  rts
variant_setup:
    jsr     0x8AA442
    lea     0x8AA490,%a0
    moveq   #0,%d0
    move.w  0xDFF2.w,%d0
    add.w   %d0,%d0
    add.w   %d0,%d0
    movea.l 0(%a0,%d0.w),%a0
    moveq   #0,%d0
    move.w  0xDFF4.w,%d0
    add.w   %d0,%d0
    add.w   %d0,%d0
    movea.l 0(%a0,%d0.w),%a0
    moveq   #6,%d0
    and.w   0xDFF6.w,%d0
    add.w   %d0,%d0
    movea.l 0(%a0,%d0.w),%a1
    jsr     (%a1)
    rts
| A variant table of our own: place 0, level 0, four times of day.
    .long   0x8AA4A0
    .org 0x8AA4A0 - 0x880000
    .long   0x8AA4B0
    .org 0x8AA4B0 - 0x880000
    .long   0x8AA98C, 0x8AAAEE, 0x8AAB80, 0x8AA98C

| The variant routines: two calls and a return, or a return alone; the
| callees are outside these listings.
    .org 0x8AA912 - 0x880000
    jsr     0x89CFCA
    jsr     0x896234
    rts
    .org 0x8AA92E - 0x880000
    jsr     0x89CFCA
    jsr     0x896234
    rts
    .org 0x8AA94A - 0x880000
    jsr     0x89CFCA
    jsr     0x89627E
    rts
    .org 0x8AA966 - 0x880000
    jsr     0x89CFCA
    jsr     0x89627E
    rts
    .org 0x8AA982 - 0x880000
    jsr     0x8962C8
    rts
    .org 0x8AA98C - 0x880000
    rts
    .org 0x8AA98E - 0x880000
    jsr     0x8B0D5E
    jsr     0x89EA7C
    rts
    .org 0x8AA99C - 0x880000
    jsr     0x8B0D5E
    jsr     0x89EA7C
    rts
    .org 0x8AA9AA - 0x880000
    jsr     0x8B0D5E
    jsr     0x89EA7C
    rts
    .org 0x8AA9B8 - 0x880000
    jsr     0x8B0D5E
    jsr     0x89EA7C
    rts
    .org 0x8AA9C6 - 0x880000
    jsr     0x8B0D5E
    jsr     0x89EA7C
    rts
    .org 0x8AA9E4 - 0x880000
    jsr     0x8B0F22
    jsr     0x8A4B18
    rts
    .org 0x8AAA0E - 0x880000
    jsr     0x8B0F04
    jsr     0x8A4B18
    rts
    .org 0x8AAA46 - 0x880000
    jsr     0x8B0F04
    jsr     0x8A4B18
    rts
    .org 0x8AAA8C - 0x880000
    jsr     0x8B0F22
    jsr     0x8A4B18
    rts
    .org 0x8AAAC4 - 0x880000
    jsr     0x8B0F22
    jsr     0x8A4B18
    rts
    .org 0x8AAAEE - 0x880000
    rts
    .org 0x8AAAF2 - 0x880000
    jsr     0x8B1026
    jsr     0x895AE0
    rts
    .org 0x8AAB00 - 0x880000
    jsr     0x8B1026
    jsr     0x895B98
    rts
    .org 0x8AAB0E - 0x880000
    jsr     0x8B1026
    jsr     0x895AE0
    rts
    .org 0x8AAB2A - 0x880000
    jsr     0x8B1026
    jsr     0x895AE0
    rts
    .org 0x8AAB46 - 0x880000
    jsr     0x8B1026
    jsr     0x895AE0
    rts
    .org 0x8AAB62 - 0x880000
    jsr     0x8B1026
    jsr     0x895AE0
    rts
    .org 0x8AAB80 - 0x880000
    rts

    .org 0x8AAB82 - 0x880000
walker:
    lea     0xE02E.w,%a6
next:
    .word   0x302E, 0x0000      | move.w 0(a6),d0: the four-byte form
    bne.s   record
    rts
record:
    movea.w %d0,%a6
    moveq   #0,%d0
    move.b  6(%a6),%d0
    jsr     kinds(%pc,%d0.w)
    bra.s   next

kinds:                          | one four-byte branch per kind, kind 0x00 first
    bra.w   kind_00
    bra.w   rom + 0x8B1044 - 0x880000
    bra.w   do_nothing
    bra.w   do_nothing
    bra.w   rom + 0x8AF4E4 - 0x880000
    bra.w   kind_14
    bra.w   rom + 0x8AB1D6 - 0x880000
    bra.w   rom + 0x8AB222 - 0x880000
    bra.w   rom + 0x8ABCEA - 0x880000
    bra.w   rom + 0x8ABD7E - 0x880000
    bra.w   rom + 0x8AB05A - 0x880000
    bra.w   rom + 0x8B0A5E - 0x880000
    bra.w   rom + 0x8ABF8C - 0x880000
    bra.w   rom + 0x8B0AFA - 0x880000
    bra.w   kind_38
    bra.w   rom + 0x8AB05A - 0x880000
    bra.w   rom + 0x8AB05A - 0x880000
    bra.w   rom + 0x8AC068 - 0x880000
    bra.w   rom + 0x8ABFF6 - 0x880000
    bra.w   rom + 0x8AC140 - 0x880000
    bra.w   rom + 0x8AB0E0 - 0x880000
    bra.w   rom + 0x8AC1B4 - 0x880000
    bra.w   rom + 0x8ACBF6 - 0x880000
    bra.w   rom + 0x8AF55C - 0x880000
    bra.w   rom + 0x8B0B5A - 0x880000
    bra.w   rom + 0x8B0C9A - 0x880000
    bra.w   rom + 0x8B0D7C - 0x880000
    bra.w   rom + 0x8B0F7C - 0x880000
kind_14:
    jmp     0x8B1D5E
kind_38:
    jmp     0x8BCB82
do_nothing:
    rts
kind_00:
    move.w  0x24(%a6),%d0
    jmp     kind_00_routines(%pc,%d0.w)
kind_00_routines:

| The kind routines that the slots reach and whose code the kind table's
| description gives: second-level dispatches, a delete and a flag.
    .org 0x8AB05A - 0x880000   | kinds 0x28, 0x3C, 0x40
    move.w  0x24(%a6),%d0
    jmp     rom+0x2B062(%pc,%d0.w)
    .org 0x8AB222 - 0x880000   | kind 0x1C
    moveq   #0,%d0
    move.b  7(%a6),%d0
    jmp     rom+0x2B22C(%pc,%d0.w)
    .org 0x8ABCEA - 0x880000   | kind 0x20
    move.l  0x18(%a6),%d0
    add.l   %d0,8(%a6)
    move.l  0x1C(%a6),%d0
    add.l   %d0,0xC(%a6)
    move.w  0x24(%a6),%d0
    add.w   %d0,%d0
    jmp     rom+0x2BD04(%pc,%d0.w)
    .org 0x8ABD7E - 0x880000   | kind 0x24
    jsr     0x88176E
    rts
    .org 0x8AC1B4 - 0x880000   | kind 0x54
    moveq   #0,%d0
    move.b  0x24(%a6),%d0
    jmp     rom+0x2C1BE(%pc,%d0.w)
    .org 0x8ACBF6 - 0x880000   | kind 0x58
    moveq   #0,%d0
    move.b  0x24(%a6),%d0
    jmp     rom+0x2CC00(%pc,%d0.w)
    .org 0x8AF55C - 0x880000   | kind 0x5C
    bset    #5,0xFCEA.w
    moveq   #0,%d0
    move.b  0x24(%a6),%d0
    jmp     rom+0x2F56C(%pc,%d0.w)
    .org 0x8B1044 - 0x880000   | kind 0x04
    moveq   #0,%d0
    move.b  7(%a6),%d0
    lea     rom+0x31054(%pc,%d0.w),%a0
    adda.w  (%a0),%a0
    jmp     (%a0)
    .org 0x8B1D5E - 0x880000   | kind 0x14
    move.w  0x28(%a6),%d0
    add.w   %d0,%d0
    lea     rom+0x31D6C(%pc,%d0.w),%a0
    adda.w  (%a0),%a0
    jmp     (%a0)
    .org 0x8B4B36 - 0x880000   | the palette-queue append
    lea     0xD860.w,%a1
    move.w  %d1,%d2
    add.w   %d2,%d2
    add.w   %d2,%d2
    add.w   (%a1),%d2
    cmpi.w  #0x200,%d2
    bgt.s   3f
    move.w  %d2,(%a1)
    lea     2(%a1,%d2.w),%a1
    add.w   %d0,%d0
    bra.s   2f
1:  move.w  (%a0)+,-(%a1)
    move.w  %d0,-(%a1)
    addq.w  #2,%d0
2:  dbf     %d1,1b
3:  rts
    .org 0x8BCB82 - 0x880000   | kind 0x38
    moveq   #0x7E,%d0
    and.b   0x24(%a6),%d0
    lea     rom+0x3CB90(%pc,%d0.w),%a0
    adda.w  (%a0),%a0
    jmp     (%a0)
| An offset table of our own for kind 0x38: its second word leads 0x10 on.
    .word   0, 0x0010
