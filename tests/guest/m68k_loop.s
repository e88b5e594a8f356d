    .text
start:
    rts
