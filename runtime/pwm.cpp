/*
 * Models the registers and the per-sample output step of the PWM unit on a plain state struct.
 * Register writes push 12-bit widths into the left or right queue, and each sample period pops one
 * width per channel into the output and counts down to the next interrupt. The queues keep their
 * entries packed from index 0, so the count alone tells full from empty.
 */
#include "runtime/pwm.h"

namespace quarvel {
namespace {

std::int32_t interval(std::uint16_t ctrl) {
    std::int32_t const tm = (ctrl >> 8) & 0xF;
    return tm == 0 ? 16 : tm;
}

std::uint16_t fifo_status(std::int32_t count) {
    if (count > 2) return 0x8000;
    if (count == 0) return 0x4000;
    return 0;
}

// A full FIFO drops its oldest entry to take the new one.
void push(std::uint16_t (&fifo)[3], std::int32_t& count, std::uint16_t value) {
    if (count < 3) {
        fifo[count++] = value;
        return;
    }
    fifo[0] = fifo[1];
    fifo[1] = fifo[2];
    fifo[2] = value;
}

void pop(std::uint16_t (&fifo)[3], std::int32_t& count, std::uint16_t& out) {
    if (count <= 0) return;
    out = fifo[0];
    fifo[0] = fifo[1];
    fifo[1] = fifo[2];
    count -= 1;
}

}  // namespace

void pwm_reset(PwmState& pwm) { pwm = PwmState{}; }

std::uint16_t pwm_read(PwmState const& pwm, std::uint32_t offset) {
    switch (offset & 0xE) {
        case 0x0: return pwm.ctrl;
        case 0x2: return pwm.cycle;
        case 0x4: return fifo_status(pwm.count_l);
        case 0x6: return fifo_status(pwm.count_r);
        case 0x8:
            // The combined register reads full when either side is full but empty only when both
            // are, so counts of 3 and 0 read 0x8000.
            if (pwm.count_l > 2 || pwm.count_r > 2) return 0x8000;
            if (pwm.count_l == 0 && pwm.count_r == 0) return 0x4000;
            return 0;
        default: return 0;
    }
}

void pwm_write(PwmState& pwm, std::uint32_t offset, std::uint16_t value) {
    std::uint16_t const width = value & 0xFFF;
    switch (offset & 0xE) {
        case 0x0:
            pwm.ctrl = value & 0x0F8F;
            // A write to the control register restarts the interrupt countdown even when the value
            // is unchanged: 0x0305 leaves three samples to the next interrupt.
            pwm.irq_left = interval(pwm.ctrl);
            break;
        case 0x2: pwm.cycle = value & 0xFFF; break;
        case 0x4: push(pwm.fifo_l, pwm.count_l, width); break;
        case 0x6: push(pwm.fifo_r, pwm.count_r, width); break;
        case 0x8:
            push(pwm.fifo_l, pwm.count_l, width);
            push(pwm.fifo_r, pwm.count_r, width);
            break;
        default: break;
    }
}

bool pwm_sample(PwmState& pwm) {
    // An empty FIFO holds the last width.
    pop(pwm.fifo_l, pwm.count_l, pwm.out_l);
    pop(pwm.fifo_r, pwm.count_r, pwm.out_r);
    pwm.irq_left -= 1;
    if (pwm.irq_left > 0) return false;
    pwm.irq_left = interval(pwm.ctrl);
    return true;
}

}  // namespace quarvel
