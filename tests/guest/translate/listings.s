| The game's object-list walker and its object kind table with the stubs that
| follow it, at their 68000 addresses. Assembled as a ROM image: ROM offset 0
| is 68000 address 0x880000. Slot targets outside these listings are plain
| branch targets; no code is placed there.
    .text
rom:                            | 68000 address 0x880000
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
