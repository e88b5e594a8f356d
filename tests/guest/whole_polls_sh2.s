! The SH-2 side of the polling image, copied to SDRAM 0x06000000 by the
! start-up: every polling-loop shape of the SH-2 translator, with the other
! processors or an interrupt changing what is polled.
!
! The master waits for a new frame number in COMM word 1 and echoes it in
! COMM word 0, leaves it for the slave at SDRAM 0x06020000, waits for the
! start and the end of a horizontal blank in the 32X VDP status, counts down
! a delay loop and waits for its own vertical interrupt to set a flag in
! cache RAM. The slave's vertical interrupt waits for the master's SDRAM
! word to change and counts in COMM word 3; between interrupts the slave
! spins on a BRA to itself, after 100 interrupts on a BT to itself.
    .text
master_vectors:
    .long   master_start
    .long   0x0603F000          ! stack
    .fill   68,4,0
    .long   master_vblank       ! entry 70: vertical blank

    .org    0x400
slave_vectors:
    .long   slave_start
    .long   0x0603E000
    .fill   68,4,0
    .long   slave_vblank        ! entry 70: vertical blank

    .org    0x800
master_start:
    mov.l   m_sys,r1
    mov.w   m_mask,r0
    mov.w   r0,@r1              ! frame buffer ours, vertical interrupt on
    mov.l   m_comm,r1
    mov.l   m_vdp,r2
    mov.l   m_shared,r8
    mov.l   m_cache,r9
    mov     #0,r7
    mov     #0,r0
    mov.l   r0,@r9
    ldc     r0,sr
master_loop:
poll_comm:                      ! COMM word 1 until it changes
    mov.w   @(2,r1),r0
    cmp/eq  r0,r7
    bt      poll_comm
    mov     r0,r7
    mov.w   r0,@r1              ! echo in COMM word 0
    mov.l   r0,@r8              ! and leave it for the slave
wait_hblank:                    ! the VDP status until HBLK is set
    mov.w   @(10,r2),r0
    shlr8   r0
    tst     #0x40,r0
    bt      wait_hblank
wait_line:                      ! and until it is clear again
    mov.w   @(10,r2),r0
    shlr8   r0
    tst     #0x40,r0
    bf      wait_line
    mov     #120,r3
delay:
    dt      r3
    bf      delay
poll_cache:                     ! cache RAM until the interrupt sets it
    mov.l   @r9,r0
    tst     r0,r0
    bt      poll_cache
    mov     #0,r0
    bra     master_loop
    mov.l   r0,@r9

master_vblank:
    mov.l   r0,@-r15
    mov.l   r1,@-r15
    mov.l   m_sys,r1
    mov.w   r0,@(22,r1)         ! clear the vertical-blank interrupt
    mov.l   m_cache,r1
    mov     #1,r0
    mov.l   r0,@r1
    mov.l   @r15+,r1
    mov.l   @r15+,r0
    rte
    nop

    .align  2
m_sys:      .long   0x20004000
m_comm:     .long   0x20004020
m_vdp:      .long   0x20004100
m_shared:   .long   0x26020000
m_cache:    .long   0xC0000F00
m_mask:     .word   0x8008

    .org    0xC00
slave_start:
    mov.l   s_sys,r1
    mov.w   s_mask,r0
    mov.w   r0,@r1              ! vertical-blank interrupt on
    mov     #0,r6               ! interrupts taken
    mov     #0,r7               ! the master's word last seen
    mov     #0,r0
    ldc     r0,sr
spin_bra:
    bra     spin_bra
    nop
spin_bt_start:
    sett
spin_bt:
    bt      spin_bt

slave_vblank:
    mov.l   r0,@-r15
    mov.l   r1,@-r15
    mov.l   s_sys,r1
    mov.w   r0,@(22,r1)         ! clear the vertical-blank interrupt
    mov.l   s_shared,r1
poll_sdram:                     ! the master's SDRAM word until it changes
    mov.l   @r1,r0
    cmp/eq  r0,r7
    bt      poll_sdram
    mov     r0,r7
    mov.l   s_comm,r1
    mov.w   r0,@(6,r1)          ! COMM word 3
    add     #1,r6
    mov     #100,r0
    cmp/eq  r0,r6
    bf      1f
    mov.l   s_bt,r0
    mov.l   r0,@(8,r15)         ! return to the BT loop from now on
1:  mov.l   @r15+,r1
    mov.l   @r15+,r0
    rte
    nop

    .align  2
s_sys:      .long   0x20004000
s_comm:     .long   0x20004020
s_shared:   .long   0x26020000
s_bt:       .long   spin_bt_start
s_mask:     .word   0x8008
