! TRAPA into a handler found through VBR, and RTE back with a slot.
    .text
start:
    mova    vectors,r0
    ldc     r0,vbr
    mov.l   stack_top,r15
    mov     #0,r1
    trapa   #33
back:
    add     #1,r1
    sleep

handler:
    mov     #16,r1
    stc     sr,r2
    rte
    add     #2,r1           ! slot

    .align 2
stack_top:
    .long   0x0600F000
vectors:
    .fill   33,4,0
    .long   handler
