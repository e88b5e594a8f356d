#pragma once
// The 32X PWM sample player: two 3-entry FIFOs of 12-bit pulse widths, popped
// once per sample period, with an interrupt every few samples so that the
// SH-2 driver refills them.
#include <cstdint>

namespace quarvel {

struct PwmState {
    std::uint16_t ctrl = 0;        // bits 0-1 left mode, 2-3 right mode, 7 RTP, 8-11 TM (0 = 16)
    std::uint16_t cycle = 0;       // a sample lasts `cycle` - 1 SH-2 cycles
    std::uint16_t fifo_l[3] = {};  // oldest first
    std::uint16_t fifo_r[3] = {};
    std::int32_t count_l = 0;
    std::int32_t count_r = 0;
    std::int32_t irq_left = 16;  // samples to the next interrupt
    std::uint32_t clock = 0;     // SH-2 cycles toward the next sample
    std::uint16_t out_l = 0;     // current pulse widths
    std::uint16_t out_r = 0;
};

void pwm_reset(PwmState& pwm);

// `offset` is the register offset 0x30-0x3F; only bits 1-3 matter.
[[nodiscard]] std::uint16_t pwm_read(PwmState const& pwm, std::uint32_t offset);
void pwm_write(PwmState& pwm, std::uint32_t offset, std::uint16_t value);

// Whether the sample clock runs at all.
[[nodiscard]] constexpr bool pwm_running(PwmState const& pwm) {
    return pwm.cycle > 1 && (pwm.ctrl & 0xF) != 0;
}
// Plays one sample period; true when the interrupt is due.
[[nodiscard]] bool pwm_sample(PwmState& pwm);

// Runs `cycles` SH-2 cycles, calling `on_interrupt()` at each interrupt in
// its place among the samples (the handler may refill the FIFOs).
template <typename OnInterrupt>
void pwm_advance(PwmState& pwm, std::uint32_t cycles, OnInterrupt&& on_interrupt) {
    if (!pwm_running(pwm)) return;
    pwm.clock += cycles;
    std::uint32_t const period = pwm.cycle - 1u;
    while (pwm.clock >= period) {
        pwm.clock -= period;
        if (pwm_sample(pwm)) on_interrupt();
    }
}

}  // namespace quarvel
