// The Z80 core over a 64 KiB flat bus: reset, the costs and R counts of
// prefixed forms, the run loop's balance, interrupt acceptance in every mode,
// HALT and EI timing, and a guest program assembled by the build.
#include "runtime/z80.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/guest.h"

namespace {

// One transfer: 'r', 'w' for memory, 'i', 'o' for ports.
struct Access {
    // For ports, the address field of such a transfer holds the full 16-bit port number, so a test
    // can check the high byte the core puts out as well as the low one.
    char kind;
    std::uint16_t address;
    std::uint8_t value;
    // Member-wise equality lets a test compare one transfer, or a whole log, with a single
    // EXPECT_EQ.
    friend bool operator==(Access const&, Access const&) = default;
};

// The core reaches this object through a raw pointer in z80::State, so it has to outlive the state
// and stay at the same address while the state is in use.
struct TestBus {
    // Zero-filled memory reads as NOP (0x00), so code that runs past the loaded bytes goes on at 4
    // cycles and one byte a step.
    std::array<std::uint8_t, 0x10000> ram{};
    // Memory and port transfers share one list in the order they happen, which lets a test check
    // the order as well as the values.
    std::vector<Access> log;
    std::uint8_t port_value = 0xA5;  // what every port read returns
};

// A 16-bit address can't exceed the 0x10000 cells, so no range check is needed here or in the
// write callback.
std::uint8_t bus_read(void* context, std::uint16_t address) {
    auto& bus = *static_cast<TestBus*>(context);
    bus.log.push_back({'r', address, bus.ram[address]});
    return bus.ram[address];
}
// The whole address space is writable, program bytes included, so a test has to keep its stores
// away from its own code.
void bus_write(void* context, std::uint16_t address, std::uint8_t value) {
    auto& bus = *static_cast<TestBus*>(context);
    bus.log.push_back({'w', address, value});
    bus.ram[address] = value;
}
std::uint8_t bus_in(void* context, std::uint16_t port) {
    auto& bus = *static_cast<TestBus*>(context);
    bus.log.push_back({'i', port, bus.port_value});
    return bus.port_value;
}
void bus_out(void* context, std::uint16_t port, std::uint8_t value) {
    static_cast<TestBus*>(context)->log.push_back({'o', port, value});
}

// The returned copy still points at the caller's bus. Tests start from reset values: A, F and SP
// all ones, the other registers and latches zero, interrupts off and a cycle balance of 0.
z80::State bound_state(TestBus& bus) {
    z80::State s{};
    s.bus = &bus;
    s.read = bus_read;
    s.write = bus_write;
    s.port_in = bus_in;
    s.port_out = bus_out;
    // Resetting after the callbacks are bound works only because reset keeps the bus pointer and
    // the four callbacks; the first test checks exactly that.
    z80::reset(s);
    return s;
}

// Bytes go straight into the array, so loading leaves no entries in the log. The mask wraps at the
// top of memory: two bytes loaded at 0xFFFF land at 0xFFFF and 0x0000.
void load(TestBus& bus, std::uint16_t address, std::vector<std::uint8_t> const& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) bus.ram[(address + i) & 0xFFFF] = bytes[i];
}

std::uint16_t hl(z80::State const& s) { return static_cast<std::uint16_t>(s.h << 8 | s.l); }
std::uint16_t de(z80::State const& s) { return static_cast<std::uint16_t>(s.d << 8 | s.e); }
std::uint16_t bc(z80::State const& s) { return static_cast<std::uint16_t>(s.b << 8 | s.c); }

// The state is filled with non-zero values before the second reset, because bound_state has
// already reset it once and a reset that did nothing would otherwise pass.
TEST(Z80, ResetKeepsTheBindingAndClearsTheRest) {
    TestBus bus;
    z80::State s = bound_state(bus);
    s.b = s.c = s.h = s.l = s.a_alt = s.l_alt = 0x5A;
    s.ix = s.iy = s.pc = 0x1234;
    s.i = s.r = 0x33;
    s.iff1 = s.iff2 = s.halted = s.after_ei = s.irq = 1;
    s.im = 2;
    s.cycles = -7;
    z80::reset(s);
    EXPECT_EQ(s.a, 0xFF);
    EXPECT_EQ(s.f, 0xFF);
    EXPECT_EQ(s.sp, 0xFFFF);
    EXPECT_EQ(s.pc, 0);
    // The OR is zero only if each operand is zero, so one check covers the group; the same trick
    // is used on the next two lines.
    EXPECT_EQ(s.b | s.c | s.h | s.l | s.a_alt | s.l_alt, 0);
    EXPECT_EQ(s.ix | s.iy, 0);
    EXPECT_EQ(s.i | s.r | s.iff1 | s.iff2 | s.im | s.halted | s.after_ei | s.irq, 0);
    EXPECT_EQ(s.cycles, 0);
    EXPECT_EQ(s.bus, &bus);
    EXPECT_EQ(s.read, &bus_read);
    EXPECT_EQ(s.write, &bus_write);
    EXPECT_EQ(s.port_in, &bus_in);
    EXPECT_EQ(s.port_out, &bus_out);
}

// One instruction at 0x0100 from a reset state changed by `setup`.
struct InsnCase {
    // Shown through SCOPED_TRACE, so a failed expectation names its row.
    char const* name;
    std::vector<std::uint8_t> code;
    // Called without a null test, so a row with nothing to prepare passes no_setup. It runs after
    // pc, r and the code are in place and may override them, as the rows about R wrapping do.
    void (*setup)(z80::State&, TestBus&);
    // The cost that step returns for this one instruction, prefixes included; for a block
    // instruction it is the cost of a single iteration.
    int cycles;
    int r_counts;  // opcode fetches that count R; -1 when the instruction writes R
    // May be null when the cycle cost and the R count are all the row has to show.
    void (*check)(z80::State const&, TestBus const&);
};

void no_setup(z80::State&, TestBus&) {}

// Registers that a row doesn't set keep their reset values, and several rows rely on it: the block
// moves set only H and D because L and E are already 0, and the taken CALL pushes from SP =
// 0xFFFF.
std::vector<InsnCase> const kInsnCases = {
    {"dd dd 21: ld ix,nn behind a repeated prefix", {0xDD, 0xDD, 0x21, 0x34, 0x12}, no_setup, 18, 3,
     [](z80::State const& s, TestBus const&) {
         // The repeated prefix adds 4 cycles to the 14 of LD IX,nn, giving 18. Both prefixes and
         // the opcode count R, the two operand bytes don't, hence 3.
         EXPECT_EQ(s.ix, 0x1234);
         EXPECT_EQ(hl(s), 0);
         EXPECT_EQ(s.pc, 0x0105);
     }},
    {"dd 3e: a stray prefix in front of ld a,n", {0xDD, 0x3E, 0x42}, no_setup, 11, 2,
     [](z80::State const& s, TestBus const&) {
         EXPECT_EQ(s.a, 0x42);
         EXPECT_EQ(s.pc, 0x0103);
     }},
    {"dd cb d 06: rlc (ix+d)", {0xDD, 0xCB, 0x05, 0x06},
     [](z80::State& s, TestBus& bus) {
         // 0x1000 + 5 selects 0x1005. Rotating 0x81 left gives 0x03, with the old bit 7 going to
         // both bit 0 and carry. B gets a marker value to show that this form leaves the registers
         // alone. Only DD and CB count R; the displacement and the last opcode byte don't.
         s.ix = 0x1000;
         s.b = 0x11;
         bus.ram[0x1005] = 0x81;
     },
     23, 2,
     [](z80::State const& s, TestBus const& bus) {
         EXPECT_EQ(bus.ram[0x1005], 0x03);
         EXPECT_EQ(s.f & z80::kFlagC, z80::kFlagC);
         EXPECT_EQ(s.b, 0x11);
         EXPECT_EQ(s.pc, 0x0104);
     }},
    {"dd cb d 00: rlc (ix+d) also writes b", {0xDD, 0xCB, 0x05, 0x00},
     [](z80::State& s, TestBus& bus) {
         // B is 0 after reset, so finding 0x03 in it shows that the rotated byte was copied there
         // as well as stored in memory.
         s.ix = 0x1000;
         bus.ram[0x1005] = 0x81;
     },
     23, 2,
     [](z80::State const& s, TestBus const& bus) {
         EXPECT_EQ(bus.ram[0x1005], 0x03);
         EXPECT_EQ(s.b, 0x03);
     }},
    {"fd cb d 46: bit 0,(iy+d) takes x and y from the address", {0xFD, 0xCB, 0xFE, 0x46},
     [](z80::State& s, TestBus& bus) {
         // The displacement 0xFE is -2, so the operand is at 0x27FE. Its high byte 0x27 has bit 5
         // set and bit 3 clear, giving Y without X. The high byte of IY, 0x28, would give both, so
         // the row tells the two sources apart.
         s.iy = 0x2800;
         s.f = 0;
         bus.ram[0x27FE] = 0x01;
     },
     20, 2, [](z80::State const& s, TestBus const&) { EXPECT_EQ(s.f, z80::kFlagH | z80::kFlagY); }},
    {"cb 7e: bit 7,(hl) takes x and y from h", {0xCB, 0x7E},
     [](z80::State& s, TestBus& bus) {
         // H = 0x08 has bit 3 set and bit 5 clear, so X is expected and Y isn't. Bit 7 of the
         // operand is set, which gives S and no Z, and the carry set here has to survive.
         s.h = 0x08;
         s.l = 0x00;
         s.f = z80::kFlagC;
         bus.ram[0x0800] = 0x80;
     },
     12, 2,
     [](z80::State const& s, TestBus const&) {
         EXPECT_EQ(s.f, z80::kFlagS | z80::kFlagH | z80::kFlagX | z80::kFlagC);
     }},
    {"cb 06: rlc (hl)", {0xCB, 0x06}, [](z80::State& s, TestBus&) { s.h = 0x20; }, 15, 2, nullptr},
    {"cb 00: rlc b", {0xCB, 0x00}, no_setup, 8, 2, nullptr},
    {"dd 66 d: ld h,(ix+d) loads h, not ixh", {0xDD, 0x66, 0x03},
     [](z80::State& s, TestBus& bus) {
         // The prefix is used up by the memory operand, so the destination is the real H and IX
         // must come out unchanged.
         s.ix = 0x1000;
         bus.ram[0x1003] = 0x77;
     },
     19, 2,
     [](z80::State const& s, TestBus const&) {
         EXPECT_EQ(s.h, 0x77);
         EXPECT_EQ(s.ix, 0x1000);
     }},
    {"dd 26 n: ld ixh,n", {0xDD, 0x26, 0x9A}, [](z80::State& s, TestBus&) { s.ix = 0x0011; }, 11, 2,
     [](z80::State const& s, TestBus const&) {
         // Only the high half is replaced: 0x0011 becomes 0x9A11, while H keeps its reset value.
         EXPECT_EQ(s.ix, 0x9A11);
         EXPECT_EQ(s.h, 0);
     }},
    {"fd 7d: ld a,iyl", {0xFD, 0x7D}, [](z80::State& s, TestBus&) { s.iy = 0x1234; }, 8, 2,
     [](z80::State const& s, TestBus const&) { EXPECT_EQ(s.a, 0x34); }},
    {"dd 36 d n: ld (ix+d),n", {0xDD, 0x36, 0xFF, 0x5A}, [](z80::State& s, TestBus&) { s.ix = 0x1001; }, 19, 2,
     [](z80::State const& s, TestBus const& bus) {
         // The displacement comes before the immediate in the code. 0xFF means -1, so 0x1001 leads
         // to the cell at 0x1000.
         EXPECT_EQ(bus.ram[0x1000], 0x5A);
         EXPECT_EQ(s.pc, 0x0104);
     }},
    {"dd 34 d: inc (ix+d)", {0xDD, 0x34, 0x01}, [](z80::State& s, TestBus&) { s.ix = 0x1000; }, 23, 2,
     [](z80::State const&, TestBus const& bus) { EXPECT_EQ(bus.ram[0x1001], 1); }},
    {"dd 86 d: add a,(ix+d)", {0xDD, 0x86, 0x00},
     [](z80::State& s, TestBus& bus) {
         s.ix = 0x1000;
         s.a = 1;
         bus.ram[0x1000] = 2;
     },
     19, 2, [](z80::State const& s, TestBus const&) { EXPECT_EQ(s.a, 3); }},
    {"dd eb: ex de,hl ignores the prefix", {0xDD, 0xEB},
     [](z80::State& s, TestBus&) {
         s.d = 0x11;
         s.e = 0x11;
         s.h = 0x22;
         s.l = 0x22;
         s.ix = 0x3333;
     },
     8, 2,
     [](z80::State const& s, TestBus const&) {
         // DE and HL trade their marker values; 0x3333 left in IX shows that the prefix didn't
         // redirect the exchange.
         EXPECT_EQ(de(s), 0x2222);
         EXPECT_EQ(hl(s), 0x1111);
         EXPECT_EQ(s.ix, 0x3333);
     }},
    {"dd 29: add ix,ix", {0xDD, 0x29}, [](z80::State& s, TestBus&) { s.ix = 0x4001; }, 15, 2,
     [](z80::State const& s, TestBus const&) {
         // Both operands are IX: 0x4001 + 0x4001 = 0x8002. HL has to stay at 0.
         EXPECT_EQ(s.ix, 0x8002);
         EXPECT_EQ(hl(s), 0);
     }},
    {"dd e3: ex (sp),ix", {0xDD, 0xE3},
     [](z80::State& s, TestBus& bus) {
         // The word on the stack is low byte first, so 0x34, 0x12 becomes IX = 0x1234, and 0xCD,
         // 0xAB are stored in the same two cells.
         s.sp = 0x2000;
         s.ix = 0xABCD;
         bus.ram[0x2000] = 0x34;
         bus.ram[0x2001] = 0x12;
     },
     23, 2,
     [](z80::State const& s, TestBus const& bus) {
         EXPECT_EQ(s.ix, 0x1234);
         EXPECT_EQ(bus.ram[0x2000], 0xCD);
         EXPECT_EQ(bus.ram[0x2001], 0xAB);
     }},
    {"dd ed 42: ed drops the index mode", {0xDD, 0xED, 0x42},
     [](z80::State& s, TestBus&) {
         // ED 42 is SBC HL,BC, so 0x5000 - 0x1000 gives 0x4000. F is cleared first because the
         // carry left set by reset would be subtracted too and give 0x3FFF.
         s.h = 0x50;
         s.l = 0x00;
         s.b = 0x10;
         s.c = 0x00;
         s.f = 0;
         s.ix = 0x7000;
     },
     19, 3,
     [](z80::State const& s, TestBus const&) {
         EXPECT_EQ(hl(s), 0x4000);
         EXPECT_EQ(s.ix, 0x7000);
     }},
    {"ed 77: no-operation", {0xED, 0x77}, no_setup, 8, 2,
     [](z80::State const& s, TestBus const&) { EXPECT_EQ(s.pc, 0x0102); }},
    {"ed 00: undefined, a no-operation", {0xED, 0x00}, no_setup, 8, 2, nullptr},
    {"ed 44: neg of 0x80", {0xED, 0x44}, [](z80::State& s, TestBus&) { s.a = 0x80; }, 8, 2,
     [](z80::State const& s, TestBus const&) {
         // 0 - 0x80 is 0x80 again in eight bits, which is the overflow case, so P/V is set along
         // with S, N and the borrow. The low nibble is 0, so there is no half borrow.
         EXPECT_EQ(s.a, 0x80);
         EXPECT_EQ(s.f, z80::kFlagS | z80::kFlagPV | z80::kFlagN | z80::kFlagC);
     }},
    {"ed 44: neg of 0", {0xED, 0x44}, [](z80::State& s, TestBus&) { s.a = 0; }, 8, 2,
     [](z80::State const& s, TestBus const&) {
         // Zero is the one value whose negation needs no borrow, so carry stays clear and Z is
         // set.
         EXPECT_EQ(s.a, 0);
         EXPECT_EQ(s.f, z80::kFlagZ | z80::kFlagN);
     }},
    {"ed 7c: neg at an undocumented position", {0xED, 0x7C}, [](z80::State& s, TestBus&) { s.a = 1; }, 8, 2,
     [](z80::State const& s, TestBus const&) { EXPECT_EQ(s.a, 0xFF); }},
    {"ed 5f: ld a,r reads r after its own two counts", {0xED, 0x5F},
     [](z80::State& s, TestBus&) {
         // The prefix and the opcode each advance R before it is copied: 0x10 + 2 = 0x12. P/V
         // takes the value of IFF2, which is set here for that reason.
         s.r = 0x10;
         s.iff2 = 1;
     },
     9, 2,
     [](z80::State const& s, TestBus const&) {
         EXPECT_EQ(s.a, 0x12);
         EXPECT_EQ(s.f & z80::kFlagPV, z80::kFlagPV);
     }},
    {"ed 4f: ld r,a writes all eight bits", {0xED, 0x4F}, [](z80::State& s, TestBus&) { s.a = 0xC5; }, 9, -1,
     [](z80::State const& s, TestBus const&) { EXPECT_EQ(s.r, 0xC5); }},
    {"ed 45: retn copies iff2 to iff1", {0xED, 0x45},
     [](z80::State& s, TestBus& bus) {
         // IFF1 is 0 after reset, so the 1 checked below can only have come from IFF2. The return
         // address 0x3000 is stored low byte first.
         s.sp = 0x2000;
         s.iff2 = 1;
         bus.ram[0x2000] = 0x00;
         bus.ram[0x2001] = 0x30;
     },
     14, 2,
     [](z80::State const& s, TestBus const&) {
         EXPECT_EQ(s.iff1, 1);
         EXPECT_EQ(s.pc, 0x3000);
     }},
    {"nop at r = 0x7f wraps to 0x00", {0x00}, [](z80::State& s, TestBus&) { s.r = 0x7F; }, 4, 1,
     [](z80::State const& s, TestBus const&) { EXPECT_EQ(s.r, 0x00); }},
    {"nop at r = 0xff keeps bit 7", {0x00}, [](z80::State& s, TestBus&) { s.r = 0xFF; }, 4, 1,
     [](z80::State const& s, TestBus const&) { EXPECT_EQ(s.r, 0x80); }},
    {"jr nz taken", {0x20, 0xFE}, [](z80::State& s, TestBus&) { s.f = 0; }, 12, 1,
     [](z80::State const& s, TestBus const&) { EXPECT_EQ(s.pc, 0x0100); }},
    {"jr nz not taken", {0x20, 0xFE}, [](z80::State& s, TestBus&) { s.f = z80::kFlagZ; }, 7, 1,
     [](z80::State const& s, TestBus const&) { EXPECT_EQ(s.pc, 0x0102); }},
    {"djnz taken", {0x10, 0x10}, [](z80::State& s, TestBus&) { s.b = 2; }, 13, 1,
     [](z80::State const& s, TestBus const&) { EXPECT_EQ(s.pc, 0x0112); }},
    {"djnz not taken", {0x10, 0x10}, [](z80::State& s, TestBus&) { s.b = 1; }, 8, 1,
     [](z80::State const& s, TestBus const&) { EXPECT_EQ(s.pc, 0x0102); }},
    {"call nc taken", {0xD4, 0x00, 0x30}, [](z80::State& s, TestBus&) { s.f = 0; }, 17, 1,
     [](z80::State const& s, TestBus const& bus) {
         // The pushed return address is 0x0103, the byte after the three-byte CALL. From SP =
         // 0xFFFF its high byte lands at 0xFFFE and its low byte at 0xFFFD.
         EXPECT_EQ(s.pc, 0x3000);
         EXPECT_EQ(bus.ram[0xFFFD], 0x03);
         EXPECT_EQ(bus.ram[0xFFFE], 0x01);
     }},
    {"call nc not taken", {0xD4, 0x00, 0x30}, [](z80::State& s, TestBus&) { s.f = z80::kFlagC; }, 10, 1, nullptr},
    {"ret pe taken", {0xE8}, [](z80::State& s, TestBus&) { s.f = z80::kFlagPV; }, 11, 1, nullptr},
    {"ret pe not taken", {0xE8}, [](z80::State& s, TestBus&) { s.f = 0; }, 5, 1, nullptr},
    {"jp m not taken", {0xFA, 0x00, 0x30}, [](z80::State& s, TestBus&) { s.f = 0; }, 10, 1,
     [](z80::State const& s, TestBus const&) { EXPECT_EQ(s.pc, 0x0103); }},
    {"jp m taken", {0xFA, 0x00, 0x30}, [](z80::State& s, TestBus&) { s.f = z80::kFlagS; }, 10, 1,
     [](z80::State const& s, TestBus const&) { EXPECT_EQ(s.pc, 0x3000); }},
    {"push bc writes the low byte first", {0xC5},
     [](z80::State& s, TestBus&) {
         s.sp = 0x2000;
         s.b = 0x12;
         s.c = 0x34;
     },
     11, 1,
     [](z80::State const& s, TestBus const& bus) {
         EXPECT_EQ(s.sp, 0x1FFE);
         // The log also holds the opcode fetch, so the writes are picked out before their order is
         // compared.
         std::vector<Access> writes;
         for (Access const& a : bus.log) {
             if (a.kind == 'w') writes.push_back(a);
         }
         EXPECT_EQ(writes, (std::vector<Access>{{'w', 0x1FFE, 0x34}, {'w', 0x1FFF, 0x12}}));
     }},
    {"scf takes x and y from a", {0x37},
     [](z80::State& s, TestBus&) {
         // 0x28 has just bits 5 and 3 set, which become Y and X; with the carry that SCF sets, F
         // is 0x29.
         s.a = 0x28;
         s.f = 0;
     },
     4, 1, [](z80::State const& s, TestBus const&) { EXPECT_EQ(s.f, 0x29); }},
    {"ccf moves the old carry into h", {0x3F},
     [](z80::State& s, TestBus&) {
         // The carry of 1 moves into H and is then inverted to 0, N is cleared, and A = 0 supplies
         // neither X nor Y, so H is the only flag left.
         s.a = 0;
         s.f = z80::kFlagC | z80::kFlagN;
     },
     4, 1, [](z80::State const& s, TestBus const&) { EXPECT_EQ(s.f, z80::kFlagH); }},
    {"daa after 0x15 + 0x27", {0x27},
     [](z80::State& s, TestBus&) {
         // 0x15 + 0x27 is 0x3C in binary, with neither a carry nor a half carry, hence F = 0. The
         // low digit 0xC is above 9, so DAA adds 6 and gets 0x42; the carry out of the low digit
         // sets H.
         s.a = 0x3C;
         s.f = 0;
     },
     4, 1,
     [](z80::State const& s, TestBus const&) {
         EXPECT_EQ(s.a, 0x42);
         EXPECT_EQ(s.f & (z80::kFlagC | z80::kFlagH | z80::kFlagN), z80::kFlagH);
     }},
    {"in a,(n) puts a on the high byte of the port", {0xDB, 0x7F}, [](z80::State& s, TestBus&) { s.a = 0x12; }, 11, 1,
     [](z80::State const& s, TestBus const& bus) {
         // A is both the high half of the port number and the destination. The log must show
         // 0x127F, built from the old A, even though A ends up with the port value.
         EXPECT_EQ(s.a, 0xA5);
         EXPECT_EQ(bus.log.back(), (Access{'i', 0x127F, 0xA5}));
     }},
    {"out (n),a puts a on the high byte of the port", {0xD3, 0x40}, [](z80::State& s, TestBus&) { s.a = 0x9C; }, 11,
     1, [](z80::State const&, TestBus const& bus) { EXPECT_EQ(bus.log.back(), (Access{'o', 0x9C40, 0x9C})); }},
    {"ed 70: in (c) sets only the flags", {0xED, 0x70},
     [](z80::State& s, TestBus& bus) {
         // BC supplies the whole port number, 0x0102. A zero byte sets Z and has even parity,
         // which sets P/V.
         s.b = 0x01;
         s.c = 0x02;
         s.f = 0;
         bus.port_value = 0x00;
     },
     12, 2,
     [](z80::State const& s, TestBus const& bus) {
         EXPECT_EQ(s.f, z80::kFlagZ | z80::kFlagPV);
         EXPECT_EQ(s.h, 0);
         EXPECT_EQ(bus.log.back(), (Access{'i', 0x0102, 0x00}));
     }},
    {"ed 71: out (c),0", {0xED, 0x71},
     [](z80::State& s, TestBus&) {
         // No register supplies the data: the byte sent is 0, to the port number held in BC.
         s.b = 0x01;
         s.c = 0x02;
     },
     12, 2, [](z80::State const&, TestBus const& bus) { EXPECT_EQ(bus.log.back(), (Access{'o', 0x0102, 0x00})); }},
    {"ed a3: outi uses the decremented b for the port", {0xED, 0xA3},
     [](z80::State& s, TestBus& bus) {
         // B drops from 2 to 1 before it goes out as the high port byte, so the port is 0x0134 and
         // not 0x0234. F starts at 0xFF after reset, so finding N alone shows that the other bits
         // were really cleared.
         s.b = 0x02;
         s.c = 0x34;
         s.h = 0x40;
         bus.ram[0x4000] = 0x99;
     },
     16, 2,
     [](z80::State const& s, TestBus const& bus) {
         EXPECT_EQ(bus.log.back(), (Access{'o', 0x0134, 0x99}));
         EXPECT_EQ(s.b, 0x01);
         EXPECT_EQ(hl(s), 0x4001);
         EXPECT_EQ(s.f, z80::kFlagN);
     }},
    {"ed b0: ldir with bc = 1 falls through", {0xED, 0xB0},
     [](z80::State& s, TestBus& bus) {
         // BC reaches 0 in this iteration, so the instruction ends: P/V is clear, pc moves past
         // the two bytes and the cost is 16 instead of 21.
         s.b = 0;
         s.c = 1;
         s.h = 0x40;
         s.d = 0x50;
         bus.ram[0x4000] = 0x66;
     },
     16, 2,
     [](z80::State const& s, TestBus const& bus) {
         EXPECT_EQ(bus.ram[0x5000], 0x66);
         EXPECT_EQ(bc(s), 0);
         EXPECT_EQ(s.pc, 0x0102);
         EXPECT_EQ(s.f & z80::kFlagPV, 0);
     }},
    {"ed b0: ldir with bc = 2 repeats", {0xED, 0xB0},
     [](z80::State& s, TestBus&) {
         // One step does one iteration. BC is still 1 afterwards, so pc goes back to the ED byte
         // and the next step runs it again. HL and DE are both 0, so the copy puts a byte onto
         // itself and the code isn't touched.
         s.b = 0;
         s.c = 2;
     },
     21, 2,
     [](z80::State const& s, TestBus const&) {
         EXPECT_EQ(s.pc, 0x0100);
         EXPECT_EQ(bc(s), 1);
         EXPECT_EQ(s.f & z80::kFlagPV, z80::kFlagPV);
     }},
    {"ed b1: cpir stops on a match", {0xED, 0xB1},
     [](z80::State& s, TestBus& bus) {
         // The first byte matches, so the search ends at once with Z set. BC has gone from 5 to 4,
         // and since it isn't zero P/V is set too.
         s.a = 0x42;
         s.b = 0;
         s.c = 5;
         s.h = 0x40;
         bus.ram[0x4000] = 0x42;
     },
     16, 2,
     [](z80::State const& s, TestBus const&) {
         EXPECT_EQ(s.pc, 0x0102);
         EXPECT_EQ(s.f & (z80::kFlagZ | z80::kFlagPV | z80::kFlagN), z80::kFlagZ | z80::kFlagPV | z80::kFlagN);
     }},
    {"76: halt stays on its opcode", {0x76}, no_setup, 4, 1,
     [](z80::State const& s, TestBus const&) {
         // pc does not move past the opcode; accepting an interrupt later has to add the 1, which
         // the EI and HALT test checks.
         EXPECT_EQ(s.pc, 0x0100);
         EXPECT_EQ(s.halted, 1);
     }},
    {"fb: ei", {0xFB}, no_setup, 4, 1,
     [](z80::State const& s, TestBus const&) {
         // Both flip-flops are set at once, yet after_ei keeps an interrupt away until one more
         // instruction has run.
         EXPECT_EQ(s.iff1, 1);
         EXPECT_EQ(s.iff2, 1);
         EXPECT_EQ(s.after_ei, 1);
     }},
};

// Each row gets a new bus and state, so no register, memory cell or log entry carries over from
// one row to the next.
TEST(Z80, InstructionCyclesAndRefreshCounts) {
    for (InsnCase const& c : kInsnCases) {
        SCOPED_TRACE(c.name);
        TestBus bus;
        z80::State s = bound_state(bus);
        s.pc = 0x0100;
        // From 0x20 a few counts can't reach the seven-bit wrap at 0x7F; rows that want the wrap
        // set r themselves.
        s.r = 0x20;
        load(bus, 0x0100, c.code);
        c.setup(s, bus);
        // Taken after setup because a setup may have changed r.
        std::uint8_t const r_before = s.r;
        bus.log.clear();
        EXPECT_EQ(z80::step(s), c.cycles);
        if (c.r_counts >= 0) {
            std::uint8_t r_expected = r_before;
            // next_r advances the low seven bits and leaves bit 7 alone: 0x7F goes to 0x00 and
            // 0xFF goes to 0x80.
            for (int i = 0; i < c.r_counts; ++i) r_expected = z80::next_r(r_expected);
            EXPECT_EQ(s.r, r_expected);
        }
        // The cost comes back as the return value; charging it to s.cycles is left to run.
        EXPECT_EQ(s.cycles, 0) << "step must leave the balance alone";
        if (c.check != nullptr) c.check(s, bus);
    }
}

TEST(Z80, ImSelectsModesByOpcodePosition) {
    constexpr std::uint8_t kOpcodes[] = {0x46, 0x4E, 0x56, 0x5E, 0x66, 0x6E, 0x76, 0x7E};
    // The modes repeat every four opcodes: the first two select 0, then 1, then 2.
    constexpr std::uint8_t kExpected[] = {0, 0, 1, 2, 0, 0, 1, 2};
    for (std::size_t i = 0; i < 8; ++i) {
        TestBus bus;
        z80::State s = bound_state(bus);
        // The starting mode is 1 or 2 and not the 0 left by reset, so the rows that expect mode 0
        // need a real write to pass.
        s.im = 1 + (i & 1);
        load(bus, 0, {0xED, kOpcodes[i]});
        EXPECT_EQ(z80::step(s), 8);
        EXPECT_EQ(s.im, kExpected[i]) << "ed " << std::hex << int{kOpcodes[i]};
    }
}

// The line is accepted in the given mode from pc 0x1234 with SP 0x2000.
struct InterruptCase {
    char const* name;
    std::uint8_t mode;
    int cycles;
    // Where pc ends up: the fixed address 0x0038, or the address read from the vector table in
    // mode 2.
    std::uint16_t target;
};

TEST(Z80, InterruptAcceptanceInEachMode) {
    constexpr InterruptCase kCases[] = {
        {"mode 0 behaves as mode 1", 0, 13, 0x0038},
        {"mode 1", 1, 13, 0x0038},
        {"mode 2 reads the vector at i:ff", 2, 19, 0x5678},
    };
    // One step takes the interrupt and nothing else. The handler's first instruction is left for
    // the next step, so pc is exactly the target and the cost is that of the acceptance alone.
    for (InterruptCase const& c : kCases) {
        SCOPED_TRACE(c.name);
        TestBus bus;
        z80::State s = bound_state(bus);
        s.pc = 0x1234;
        s.sp = 0x2000;
        s.iff1 = s.iff2 = 1;
        s.im = c.mode;
        s.i = 0x12;
        s.r = 0x05;
        s.irq = 1;
        // The vector sits at I * 256 + 0xFF = 0x12FF, low byte first. Its high byte comes from
        // 0x1300, so the address has to carry into the next page instead of wrapping to 0x1200.
        // Together they give 0x5678.
        bus.ram[0x12FF] = 0x78;
        bus.ram[0x1300] = 0x56;
        EXPECT_EQ(z80::step(s), c.cycles);
        EXPECT_EQ(s.pc, c.target);
        EXPECT_EQ(s.sp, 0x1FFE);
        EXPECT_EQ(bus.ram[0x1FFE], 0x34);
        EXPECT_EQ(bus.ram[0x1FFF], 0x12);
        EXPECT_EQ(s.iff1, 0);
        EXPECT_EQ(s.iff2, 0);
        // The acknowledge counts R once, although no opcode is read from memory.
        EXPECT_EQ(s.r, 0x06);
        // With the line still up, the cleared IFF1 is what stops the next step from taking the
        // same interrupt again.
        EXPECT_EQ(s.irq, 1) << "the core never drops the line";
        // The full log is compared, so an extra read, such as an opcode fetched during the
        // acceptance, would fail too. The return address goes out low byte first, before any
        // vector read.
        std::vector<Access> expected{{'w', 0x1FFE, 0x34}, {'w', 0x1FFF, 0x12}};
        if (c.mode == 2) {
            expected.push_back({'r', 0x12FF, 0x78});
            expected.push_back({'r', 0x1300, 0x56});
        }
        EXPECT_EQ(bus.log, expected);
    }
}

// Reset leaves IFF1 at 0, so the raised line has no effect and the step runs the NOP.
TEST(Z80, MaskedLineIsIgnored) {
    TestBus bus;
    z80::State s = bound_state(bus);
    s.irq = 1;
    s.im = 1;
    EXPECT_EQ(z80::step(s), 4);  // the NOP at 0
    EXPECT_EQ(s.pc, 1);
}

// The line is up from the start, so only the latch set by EI decides when the interrupt is taken.
TEST(Z80, EiThenHaltTakesTheInterruptAfterTheHalt) {
    TestBus bus;
    z80::State s = bound_state(bus);
    s.pc = 0x0100;
    s.sp = 0x2000;
    s.im = 1;
    s.irq = 1;
    load(bus, 0x0100, {0xFB, 0x76});
    EXPECT_EQ(z80::step(s), 4);  // EI
    EXPECT_EQ(z80::step(s), 4);  // HALT runs: no interrupt straight after EI
    EXPECT_EQ(s.halted, 1);
    EXPECT_EQ(s.pc, 0x0101);
    // Taking the interrupt also wakes the CPU. The pushed address is 0x0102, one past the HALT
    // that pc was resting on, so the handler returns behind it and doesn't halt again.
    EXPECT_EQ(z80::step(s), 13);
    EXPECT_EQ(s.halted, 0);
    EXPECT_EQ(s.pc, 0x0038);
    EXPECT_EQ(bus.ram[0x1FFE] | bus.ram[0x1FFF] << 8, 0x0102);
}

// The second EI sets the latch again. If it didn't, the interrupt would be taken right after it
// and 0x0102 would be pushed instead of 0x0103.
TEST(Z80, EiEiNopTakesTheInterruptAfterTheNop) {
    TestBus bus;
    z80::State s = bound_state(bus);
    s.pc = 0x0100;
    s.sp = 0x2000;
    s.im = 1;
    s.irq = 1;
    load(bus, 0x0100, {0xFB, 0xFB, 0x00, 0x00});
    EXPECT_EQ(z80::step(s), 4);
    EXPECT_EQ(z80::step(s), 4);
    EXPECT_EQ(z80::step(s), 4);
    EXPECT_EQ(s.pc, 0x0103);
    EXPECT_EQ(z80::step(s), 13);
    EXPECT_EQ(bus.ram[0x1FFE] | bus.ram[0x1FFF] << 8, 0x0103);
}

TEST(Z80, HaltIdlesWithoutBusAccess) {
    TestBus bus;
    z80::State s = bound_state(bus);
    load(bus, 0, {0x76});
    EXPECT_EQ(z80::step(s), 4);
    // The step that ran the HALT fetched its opcode, so the log is emptied before the idle steps.
    bus.log.clear();
    std::uint8_t const r = s.r;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(z80::step(s), 4);
    EXPECT_EQ(s.pc, 0);
    EXPECT_EQ(s.halted, 1);
    // Each idle step still counts R once and costs 4 cycles, as a NOP would, but without reading
    // memory.
    EXPECT_EQ(s.r, z80::next_r(z80::next_r(z80::next_r(r))));
    EXPECT_TRUE(bus.log.empty());
}

TEST(Z80, RunCarriesTheOverrunIntoTheNextGrant) {
    TestBus bus;
    z80::State s = bound_state(bus);
    // Moves the store at IX+0 to 0x1000, away from the program at 0.
    s.ix = 0x1000;
    load(bus, 0, {0xDD, 0x36, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // LD (IX+0),0 (19), then NOPs
    // The grant is added to the balance, and instructions run while it is above 0. The first one
    // costs 19 against 10, leaving -9, which is paid off from the next grants.
    z80::run(s, 10);
    EXPECT_EQ(s.cycles, -9);
    EXPECT_EQ(s.pc, 4);
    z80::run(s, 10);  // balance 1: one NOP
    EXPECT_EQ(s.cycles, -3);
    EXPECT_EQ(s.pc, 5);
    z80::run(s, 3);  // balance 0: nothing runs
    EXPECT_EQ(s.cycles, 0);
    EXPECT_EQ(s.pc, 5);
    // A balance of 8 pays for exactly two NOPs, taking pc from 5 to 7 with nothing left over.
    z80::run(s, 8);
    EXPECT_EQ(s.cycles, 0);
    EXPECT_EQ(s.pc, 7);
}

TEST(Z80, EndlessPrefixChainStillEndsTheStep) {
    TestBus bus;
    // With a prefix in every cell, no opcode is ever found. The step has to give up after one full
    // turn of memory, 65,536 fetches at 4 cycles each, which brings pc back to where it started.
    bus.ram.fill(0xDD);
    // One prefix of the other kind in the middle shows that the limit also holds for a mixed
    // chain.
    bus.ram[0x8000] = 0xFD;
    z80::State s = bound_state(bus);
    s.pc = 0x1234;
    EXPECT_EQ(z80::step(s), 4 * 0x10000);
    EXPECT_EQ(s.pc, 0x1234);
    EXPECT_EQ(s.r, 0x00);  // 65,536 counts: a whole number of turns of the seven bits
    z80::run(s, 10);       // returns with the overrun instead of spinning
    EXPECT_EQ(s.cycles, 10 - 4 * 0x10000);
}

// BC is decremented before it is tested, so 0 becomes 0xFFFF and the loop makes the full 65,536
// passes.
TEST(Z80, LdirWithBcZeroRuns65536Times) {
    TestBus bus;
    z80::State s = bound_state(bus);
    s.pc = 0x0100;
    s.h = s.d = 0x80;  // copies memory onto itself, code included
    s.l = s.e = 0x00;
    s.b = s.c = 0;
    load(bus, 0x0100, {0xED, 0xB0});
    long iterations = 0;
    long cycles = 0;
    // A repeating iteration puts pc back at 0x0100, so the loop ends once pc leaves it. The cap
    // turns a core that never finishes into a failed count and not a hang.
    while (s.pc == 0x0100 && iterations < 70000) {
        cycles += z80::step(s);
        ++iterations;
    }
    EXPECT_EQ(iterations, 65536);
    // 65,535 iterations that repeat cost 21 each and the last one costs 16, 1,376,251 in all.
    EXPECT_EQ(cycles, 65535L * 21 + 16);
    EXPECT_EQ(bc(s), 0);
    // HL and DE advance 65,536 times, one full turn of the address space, and so end where they
    // began.
    EXPECT_EQ(hl(s), 0x8000);
    EXPECT_EQ(de(s), 0x8000);
    EXPECT_EQ(s.pc, 0x0102);
}

TEST(Z80, GuestProgramRunsToItsResults) {
    std::span<std::uint8_t const> const program = quarvel::testing::guest_program("z80_program");
    // Stops here if there is no program, because the zero-filled memory would otherwise run as
    // NOPs and give misleading failures further down.
    ASSERT_FALSE(program.empty());
    TestBus bus;
    z80::State s = bound_state(bus);
    load(bus, 0, std::vector<std::uint8_t>(program.begin(), program.end()));

    // Everything up to and including the HALT, counted by hand from the source.
    long cycles = 0;
    while (s.halted == 0 && cycles < 100000) cycles += z80::step(s);
    // An exact total means that a wrong cost in any instruction on this path shows up, even if the
    // results in memory are right.
    EXPECT_EQ(cycles, 769);
    std::uint16_t const halt_at = s.pc;
    // pc rests on the HALT, so the return address pushed by the interrupt below must be one
    // higher.
    EXPECT_EQ(bus.ram[halt_at], 0x76);

    s.irq = 1;
    EXPECT_EQ(z80::step(s), 13);
    EXPECT_EQ(s.pc, 0x0038);
    EXPECT_EQ(bus.ram[0x1FFE] | bus.ram[0x1FFF] << 8, halt_at + 1);
    s.irq = 0;  // the owner drops the line once it is taken

    while (bus.ram[0x1F04] != 0x55 && cycles < 100000) cycles += z80::step(s);
    // Tells a finished program from a loop that ended at the cycle cap. The results below are
    // meaningful only once this marker is in memory.
    EXPECT_EQ(bus.ram[0x1F04], 0x55);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bus.ram[0x1800 + i], i + 1);
    EXPECT_EQ(bus.ram[0x1F00], 0x24);
    EXPECT_EQ(bus.ram[0x1F01], 21);
    EXPECT_EQ(bus.ram[0x1F02], 1);
    EXPECT_EQ(bus.ram[0x1F03], 1);
    EXPECT_EQ(bus.ram[0x1F05], 0xBB);
    // A word stored low byte first: 0x01 at 0x1F06 and 0x22 at 0x1F07.
    EXPECT_EQ(bus.ram[0x1F06] | bus.ram[0x1F07] << 8, 0x2201);
    // The interrupt left SP at 0x1FFE, so 0x2000 shows that its return address was taken off the
    // stack again.
    EXPECT_EQ(s.sp, 0x2000);
    // Accepting the interrupt cleared IFF1, so the program itself must have turned interrupts back
    // on.
    EXPECT_EQ(s.iff1, 1);
    EXPECT_EQ(s.im, 1);
}

}  // namespace
