| Code of our own for the generator's check of the polling loops, exception
| sites and call sites that lists place at addresses. Assembled as a ROM
| image: ROM offset 0 is 68000 address 0x880000.
    .text
rom:
    .org 0x100
waits:                          | 0x880100
    tst.w   0xA15120            | COMM0: fast-forwarded
    bne.s   waits
system_wait:
    btst    #0,0xA15103         | a 32X system register: passes run one by one
    bne.s   system_wait
fifo_wait:
    btst    #7,-11(%a0)         | register-relative: its address is tested as it runs
    bne.s   fifo_wait
flag_wait:
    move.w  0xFFF000,%d0        | loads a register: no polling loop
    bne.s   flag_wait
    jsr     0x880140            | the helper, a start of its own
    jsr     (%a1)               | computed
    move.w  #0x2700,%sr         | privileged
    divu.w  %d1,%d0             | divides by zero when D1.W is 0
    rts

    .org 0x140
helper:                         | 0x880140
    .word   0x4AFC              | ILLEGAL
