// The 68000 core on small fixtures: bus access by width, the status register,
// exceptions, reset, interrupts, the decoder's records and cycle tables, the
// interpreter's block rule and hook, and the arithmetic edge cases.
#include "runtime/m68k.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/guest.h"

namespace {

// Pages 0x00 and 0xFF are host memory; every other page goes through the
// callbacks, which log what they see and read as 0xA5 bytes.
struct Bus {
    // The 64 KiB behind page 0x00. Zero-filled, so a vector that a test does not set sends an
    // exception to address 0. The page tables in s hold raw pointers into this buffer and into
    // high, so a Bus must be used where it was built: a copy's state would still point at the
    // first object's memory.
    std::vector<std::uint8_t> low = std::vector<std::uint8_t>(0x10000, 0);
    std::vector<std::uint8_t> high = std::vector<std::uint8_t>(0x10000, 0);
    // One callback access. Lower-case kinds are bytes and upper-case ones are words; r is a read
    // and w a write. For a read, value holds the width in bytes, 1 or 2, not the data; for a write
    // it holds the value the core passed.
    struct Access {
        char kind;
        std::uint32_t address;
        std::uint32_t value;
    };
    std::vector<Access> log;
    // Value-initialised, so page entries the constructor leaves alone are null, which is what
    // sends those pages to the callbacks.
    m68k::State s{};
    int acks = 0;
    int ack_level = 0;
    // Filled by the hook test's own lambda, which finds this object through hook_data; the Bus
    // callbacks leave it alone.
    std::vector<std::uint32_t> hook_calls;

    // Binds the state to this object. The lambdas capture nothing, so that they convert to plain
    // function pointers, and get the object back by casting their first argument.
    Bus() {
        s.bus = this;
        s.read_pages[0x00] = low.data();
        s.write_pages[0x00] = low.data();
        s.read_pages[0xFF] = high.data();
        s.write_pages[0xFF] = high.data();
        s.read8 = [](void* b, std::uint32_t a) -> std::uint8_t {
            // The address is logged as the core passes it, so the tests can see whether it was
            // masked and aligned before the call.
            static_cast<Bus*>(b)->log.push_back({'r', a, 1});
            return 0xA5;
        };
        s.read16 = [](void* b, std::uint32_t a) -> std::uint16_t {
            static_cast<Bus*>(b)->log.push_back({'R', a, 2});
            // As an opcode this word is in line A, since its top digit is 0xA. A block that runs
            // into a callback page therefore ends in exception vector 10, whose entry is at 10 * 4
            // = 0x28; the page-crossing tests rely on that.
            return 0xA5A5;
        };
        s.write8 = [](void* b, std::uint32_t a, std::uint32_t v) {
            static_cast<Bus*>(b)->log.push_back({'w', a, v});
        };
        s.write16 = [](void* b, std::uint32_t a, std::uint32_t v) {
            static_cast<Bus*>(b)->log.push_back({'W', a, v});
        };
        // Counts the calls as well as keeping the level, so a test can tell one acknowledge from
        // two.
        s.irq_ack = [](void* c, int level) {
            auto* bus = static_cast<Bus*>(c);
            ++bus->acks;
            bus->ack_level = level;
        };
        s.irq_ctx = this;
        // Supervisor mode with all maskable interrupts blocked. The fields are set directly
        // because set_sr would see S go from 0 to 1 and exchange the two stack pointers. a[7] is
        // the stack pointer in use and other_sp the one for the other mode; both point into page
        // 0xFF, well apart.
        s.s = 1;
        s.mask = 7;
        s.a[7] = 0xFF8000;
        s.other_sp = 0xFF4000;
    }

    // Goes through the core's own write path, so a put to a callback page is logged and stores
    // nothing.
    void put16(std::uint32_t address, std::uint16_t value) { m68k::wr16(&s, address, value); }
    void put32(std::uint32_t address, std::uint32_t value) { m68k::wr32(&s, address, value); }
    // Lays the words out two bytes apart from address on. A later call may overwrite an earlier
    // program. Words that run past the end of page 0x00 go to the write callback, where they are
    // logged as 'W' and lost.
    void code(std::uint32_t address, std::vector<std::uint16_t> const& words) {
        for (std::uint16_t w : words) {
            put16(address, w);
            address += 2;
        }
    }
};

// ---------------------------------------------------------------------------
// Bus access.

TEST(M68kBus, OddWordAndLongAddressesAlignDown) {
    Bus b;
    b.put32(0xFF0000, 0x11223344);
    b.put16(0xFF0004, 0x5566);
    // Word and long accesses drop bit 0, so 0xFF0001 reads the word at 0xFF0000. The byte read two
    // lines down keeps the odd address and gets the second byte, 0x22.
    EXPECT_EQ(m68k::rd16(&b.s, 0xFF0001), 0x1122u);
    EXPECT_EQ(m68k::rd32(&b.s, 0xFF0001), 0x11223344u);
    EXPECT_EQ(m68k::rd<1>(&b.s, 0xFF0001), 0x22u);
    // Lands at 0xFF0002 and replaces 0x3344. Without the alignment the bytes would fall at 3 and 4
    // and spoil the 0x5566 word's first byte.
    m68k::wr16(&b.s, 0xFF0003, 0xBEEF);
    EXPECT_EQ(m68k::rd32(&b.s, 0xFF0000), 0x1122BEEFu);
    EXPECT_TRUE(b.log.empty());
}

TEST(M68kBus, LongWriteSplitsAcrossAPageBoundary) {
    Bus b;
    // The high word goes to the last two bytes of page 0x00, most significant byte first. The low
    // word belongs to page 0x01, which has no host memory, so it arrives as a single word
    // callback.
    m68k::wr32(&b.s, 0x00FFFE, 0x12345678);
    EXPECT_EQ(b.low[0xFFFE], 0x12);
    EXPECT_EQ(b.low[0xFFFF], 0x34);
    ASSERT_EQ(b.log.size(), 1u);
    EXPECT_EQ(b.log[0].kind, 'W');
    EXPECT_EQ(b.log[0].address, 0x010000u);
    EXPECT_EQ(b.log[0].value, 0x5678u);
}

// A long whose two words share a page is one access there; one that runs off
// the page takes its low word through the next page's entry, and the last
// word of the address space runs on into the first.
TEST(M68kBus, LongAccessesNearAPageEnd) {
    struct Case {
        std::uint32_t address;
        std::uint32_t read;      // what a long read gives
        std::size_t bus_calls;   // callback accesses of a read and a write
        std::uint32_t low_word;  // where the long's low word lands
    };
    constexpr Case kCases[] = {
        {0x00FFFC, 0x11223344, 0, 0x00FFFE},
        {0x00FFFE, 0x3344A5A5, 2, 0x010000},
        {0xFFFFFE, 0x99AA1122, 0, 0x000000},
        {0xFFFFFC, 0x778899AA, 0, 0xFFFFFE},
    };
    for (Case const& c : kCases) {
        Bus b;
        // Puts 0x1122, 0x3344 at the end of page 0x00 and 0x7788, 0x99AA at the end of page 0xFF.
        // A long read at 0x00FFFE thus gives 0x3344 and then the callback's 0xA5A5; one at
        // 0xFFFFFE gives 0x99AA and then wraps to the 0x1122 at address 0.
        b.put32(0x00FFFC, 0x11223344);
        b.put32(0xFFFFFC, 0x778899AA);
        b.put16(0x000000, 0x1122);
        // The counts below must cover the one read and the one write under test and nothing from
        // the setup.
        b.log.clear();
        EXPECT_EQ(m68k::rd32(&b.s, c.address), c.read) << std::hex << c.address;
        m68k::wr32(&b.s, c.address, 0xCAFEF00D);
        EXPECT_EQ(b.log.size(), c.bus_calls) << std::hex << c.address;
        // With both words in host memory the write can be read back. Otherwise the callback kept
        // nothing, so the log has to show it: entry 0 is the read's low word and entry 1 the
        // write's, both at the next page.
        if (c.bus_calls == 0) {
            EXPECT_EQ(m68k::rd16(&b.s, c.address), 0xCAFEu) << std::hex << c.address;
            EXPECT_EQ(m68k::rd16(&b.s, c.low_word), 0xF00Du) << std::hex << c.address;
        } else {
            EXPECT_EQ(b.log[0].address, c.low_word);
            EXPECT_EQ(b.log[1].kind, 'W');
            EXPECT_EQ(b.log[1].value, 0xF00Du);
        }
    }
}

TEST(M68kBus, CallbackLongsAreTwoWordsHighFirst) {
    Bus b;
    // The odd address aligns down before the long is split, giving words at 0x200000 and 0x200002.
    // The read at 0x200003 likewise covers 0x200002 and 0x200004, and the two byte accesses add
    // one call each: 2 + 2 + 1 + 1 = 6.
    m68k::wr32(&b.s, 0x200001, 0xCAFEF00D);
    EXPECT_EQ(m68k::rd32(&b.s, 0x200003), 0xA5A5A5A5u);
    EXPECT_EQ(m68k::rd<1>(&b.s, 0x200003), 0xA5u);
    // The callback takes a 32-bit value, so the core has to cut 0x1FF down to the byte 0xFF before
    // passing it on.
    m68k::wr<1>(&b.s, 0x200003, 0x1FF);
    ASSERT_EQ(b.log.size(), 6u);
    EXPECT_EQ(b.log[0].address, 0x200000u);
    EXPECT_EQ(b.log[0].value, 0xCAFEu);
    EXPECT_EQ(b.log[1].address, 0x200002u);
    EXPECT_EQ(b.log[1].value, 0xF00Du);
    EXPECT_EQ(b.log[2].address, 0x200002u);
    EXPECT_EQ(b.log[3].address, 0x200004u);
    EXPECT_EQ(b.log[4].kind, 'r');
    EXPECT_EQ(b.log[4].address, 0x200003u);
    EXPECT_EQ(b.log[5].kind, 'w');
    EXPECT_EQ(b.log[5].value, 0xFFu);
}

TEST(M68kBus, HighAddressBitsAreIgnored) {
    Bus b;
    // Addresses are 24 bits wide: 0xABFF1234 and 0x00FF1234 are the same word in page 0xFF. The
    // page index must come from the masked address, or the lookup would run past the 256 entries.
    m68k::wr16(&b.s, 0xABFF1234, 0x4321);
    EXPECT_EQ(m68k::rd16(&b.s, 0x00FF1234), 0x4321u);
    EXPECT_EQ(m68k::rd16(&b.s, 0xFFFF1234), 0x4321u);
    // The fetch callback used by the decoder masks and aligns too: 0x12FF1235 becomes 0xFF1234.
    EXPECT_EQ(m68k::fetch_bus(&b.s, 0x12FF1235), 0x4321u);
}

// ---------------------------------------------------------------------------
// Status register, exceptions, reset and interrupts.

TEST(M68kState, SetSrSwapsStacksOnlyWhenSChanges) {
    Bus b;
    // S is already 1, so the pointers stay put while the flags and the mask change.
    m68k::set_sr(&b.s, 0x2704);
    EXPECT_EQ(b.s.a[7], 0xFF8000u);
    EXPECT_EQ(b.s.other_sp, 0xFF4000u);
    EXPECT_EQ(b.s.z, 1);
    // Clearing S exchanges a[7] and other_sp, which makes 0xFF4000 the active stack.
    m68k::set_sr(&b.s, 0x0000);
    EXPECT_EQ(b.s.a[7], 0xFF4000u);
    EXPECT_EQ(b.s.other_sp, 0xFF8000u);
    // Trace, mask 3 and all five condition bits with S still 0: no exchange. The value reads back
    // whole because each of these bits is implemented.
    m68k::set_sr(&b.s, 0x801F | 0x0300);
    EXPECT_EQ(m68k::get_sr(&b.s), 0x831Fu);
    EXPECT_EQ(b.s.a[7], 0xFF4000u);
    // Bits that do not exist are dropped: 0xFFFF reads back as 0xA71F, which is T, S, the three
    // mask bits and X N Z V C. S goes from 0 to 1, so the stacks change back.
    m68k::set_sr(&b.s, 0xFFFF);
    EXPECT_EQ(m68k::get_sr(&b.s), 0xA71Fu);
    EXPECT_EQ(b.s.a[7], 0xFF8000u);
}

TEST(M68kState, ExceptionFromUserModeUsesTheSupervisorStack) {
    Bus b;
    // Starting in user mode puts 0xFF4000 in a[7], so the entry has to exchange the stacks before
    // it pushes, or the frame would land on the user stack.
    m68k::set_sr(&b.s, 0x8015);  // user mode, trace, X Z C
    // Vector 35 is read from 35 * 4 = 0x8C.
    b.put32(0x8C, 0x00123456);
    b.s.budget = 100;
    m68k::exception(&b.s, 35, 0x00001234);
    EXPECT_EQ(b.s.s, 1);
    EXPECT_EQ(b.s.t, 0);
    EXPECT_EQ(b.s.other_sp, 0xFF4000u);
    // The frame is six bytes: the status word at the new a[7] and the return address above it. The
    // pushed word still has T set and S clear, since it is taken before the entry changes them.
    EXPECT_EQ(b.s.a[7], 0xFF8000u - 6);
    EXPECT_EQ(m68k::rd16(&b.s, b.s.a[7]), 0x8015u);
    EXPECT_EQ(m68k::rd32(&b.s, b.s.a[7] + 2), 0x1234u);
    EXPECT_EQ(b.s.pc, 0x00123456u);
    // Exception entry itself costs 34 cycles. Whatever the instruction spent before it is charged
    // separately.
    EXPECT_EQ(b.s.budget, 66);
}

TEST(M68kState, ResetKeepsTheBindingAndMasksOnlyThePc) {
    Bus b;
    // Reset loads the stack pointer from address 0 and the pc from address 4. The high bytes 0xAB
    // and 0xFE are there to tell the two apart: a[7] keeps all 32 bits, while the pc is cut to 24.
    b.put32(0, 0xAB00FF00);
    b.put32(4, 0xFE000400);
    std::uint32_t const pcs[1] = {0x400};
    b.s.hook = [](m68k::State*, std::uint32_t) {};
    b.s.hook_pcs = pcs;
    b.s.hook_count = 1;
    // Processor state that reset must clear, next to the hook fields above, which belong to the
    // host and must survive along with the page tables and callbacks.
    b.s.d[3] = 7;
    b.s.budget = 55;
    b.s.stopped = 1;
    m68k::reset(&b.s);
    EXPECT_EQ(b.s.a[7], 0xAB00FF00u);
    EXPECT_EQ(b.s.pc, 0x000400u);
    EXPECT_EQ(m68k::get_sr(&b.s), 0x2700u);
    EXPECT_EQ(b.s.d[3], 0u);
    EXPECT_EQ(b.s.budget, 0);
    EXPECT_EQ(b.s.stopped, 0);
    EXPECT_EQ(b.s.bus, &b);
    EXPECT_EQ(b.s.read_pages[0xFF], b.high.data());
    EXPECT_EQ(b.s.hook_pcs, pcs);
    EXPECT_NE(b.s.irq_ack, nullptr);
}

// An interrupt is taken when its level is above the mask, except that level 7 gets through even a
// mask of 7. Level 0 means that no interrupt is pending.
struct IrqCase {
    char const* name;
    int level;
    int mask;
    bool taken;
};

TEST(M68kState, InterruptEntry) {
    constexpr IrqCase kCases[] = {
        {"level 7 with mask 7", 7, 7, true},
        {"level 5 with mask 5", 5, 5, false},
        {"level 6 with mask 5", 6, 5, true},
        {"no level", 0, 0, false},
    };
    for (IrqCase const& c : kCases) {
        Bus b;
        // Supervisor mode with the case's mask: mask 5 gives 0x2500. The same word is expected on
        // the stack afterwards.
        m68k::set_sr(&b.s, 0x2000 | (c.mask << 8));
        b.s.irq_level = static_cast<std::uint8_t>(c.level);
        b.s.pc = 0x1000;
        b.s.budget = 100;
        // Stopped in each case, so a taken interrupt must wake the processor, and a refused one
        // must leave it with no cycles.
        b.s.stopped = 1;
        // Level n uses vector 24 + n, so level 7 reads 31 * 4 = 0x7C. The handler address carries
        // the level, which would show a wrong vector at once.
        b.put32(static_cast<std::uint32_t>(24 + c.level) * 4, 0x2000u + c.level);
        EXPECT_EQ(m68k::take_interrupt(&b.s), c.taken) << c.name;
        if (c.taken) {
            // Interrupt entry costs 44 cycles: 100 - 44 = 56.
            EXPECT_EQ(b.s.budget, 56) << c.name;
            EXPECT_EQ(b.s.pc, 0x2000u + c.level) << c.name;
            // The mask rises to the level being served, while the pushed status word keeps the old
            // mask so that a return restores it.
            EXPECT_EQ(b.s.mask, c.level) << c.name;
            EXPECT_EQ(b.s.stopped, 0) << c.name;
            EXPECT_EQ(b.acks, 1) << c.name;
            EXPECT_EQ(b.ack_level, c.level) << c.name;
            EXPECT_EQ(m68k::rd16(&b.s, b.s.a[7]), 0x2000u | (c.mask << 8)) << c.name;
            EXPECT_EQ(m68k::rd32(&b.s, b.s.a[7] + 2), 0x1000u) << c.name;
        } else {
            EXPECT_EQ(b.s.budget, 0) << c.name;  // a stopped processor gives up its slice
            EXPECT_EQ(b.acks, 0) << c.name;
        }
    }
}

// ---------------------------------------------------------------------------
// Decoder.

struct Words {
    // Five words, ten bytes, is the longest instruction: an opcode with two absolute long
    // addresses. A shorter initialiser leaves the remaining words 0.
    std::array<std::uint16_t, 5> w;
};

std::uint16_t words_fetch(void* context, std::uint32_t address) {
    auto const& words = *static_cast<Words const*>(context);
    // Maps 0x1000, 0x1002 and so on to indexes 0, 1 and so on. The remainder keeps a fetch past
    // the fifth word inside the array by starting over.
    std::uint32_t const i = ((address - 0x1000) / 2) % 5;
    return words.w[i];
}

// Decodes at 0x1000, the address words_fetch subtracts; pc-relative expectations depend on that
// base. Pass ok to see whether the decoder accepted the word.
m68k::Insn decode_words(std::array<std::uint16_t, 5> const& w, bool* ok = nullptr) {
    Words words{w};
    m68k::Insn insn;
    bool const result = m68k::decode(0x1000, words_fetch, &words, &insn);
    if (ok != nullptr) *ok = result;
    return insn;
}

struct DecodeCase {
    char const* name;
    std::array<std::uint16_t, 5> words;
    m68k::Op op;
    int length;
    // The cost in the record, before anything that depends on operand values. A multiply records
    // 0, because its cost comes from the multiplier at run time, and a conditional branch records
    // the taken cost, 10 for bne.s.
    int cycles;
    int flags;
};

TEST(M68kDecode, RecordsAndCycles) {
    using m68k::Op;
    // An invalid form gives the same short record whatever follows it: length 2, 4 cycles, flags
    // 0xB1. Costs can be checked by hand: movem.l (a7)+ with mask 0x7FFF loads 15 registers, 12 +
    // 15 * 8 = 132, and movem.w of two registers to -(a7) costs 8 + 2 * 4 = 16.
    constexpr DecodeCase kCases[] = {
        {"illegal", {0x4AFC}, Op::Illegal, 2, 4, 0xA1},
        {"4afb", {0x4AFB}, Op::Invalid, 2, 4, 0xB1},
        {"4afd", {0x4AFD}, Op::Invalid, 2, 4, 0xB1},
        {"bcc with 0xff displacement", {0x60FF}, Op::Invalid, 2, 4, 0xB1},
        {"bra.w", {0x6000, 0x0010}, Op::Bra, 4, 10, 0x81},
        {"bne.s", {0x6604}, Op::Bcc, 2, 10, 0x03},
        {"bsr.w", {0x6100, 0x0100}, Op::Bsr, 4, 18, 0x05},
        {"btst #255,d0", {0x0800, 0x00FF}, Op::Btst, 4, 10, 0},
        {"btst #256,d0", {0x0800, 0x0100}, Op::Invalid, 2, 4, 0xB1},
        {"btst d0,#imm", {0x013C, 0x0012}, Op::Btst, 4, 8, 0},
        {"btst #n,#imm", {0x083C, 0x0001, 0x0012}, Op::Invalid, 2, 4, 0xB1},
        {"move.w d8(a0,a1.l),d0", {0x3030, 0x9803}, Op::Move, 4, 14, 0},
        {"move.w with scale bits", {0x3030, 0x0100}, Op::Invalid, 2, 4, 0xB1},
        {"movem.l (a7)+ 15 registers", {0x4CDF, 0x7FFF}, Op::MovemToReg, 4, 132, 0},
        {"movem.w d0-d1,-(a7)", {0x48A7, 0xC000}, Op::MovemToMem, 4, 16, 0},
        {"movec", {0x4E7A, 0x0801}, Op::Invalid, 2, 4, 0xB1},
        {"extb", {0x49C0}, Op::Invalid, 2, 4, 0xB1},
        {"mull", {0x4C00, 0x0800}, Op::Invalid, 2, 4, 0xB1},
        {"move from ccr", {0x42C0}, Op::Invalid, 2, 4, 0xB1},
        {"rtd", {0x4E74, 0x0004}, Op::Invalid, 2, 4, 0xB1},
        {"bkpt", {0x4848}, Op::Invalid, 2, 4, 0xB1},
        {"line a", {0xA000}, Op::LineA, 2, 4, 0xB1},
        {"line f", {0xF123}, Op::LineF, 2, 4, 0xB1},
        {"trap #3", {0x4E43}, Op::Trap, 2, 4, 0xB1},
        {"rts", {0x4E75}, Op::Rts, 2, 16, 0x99},
        {"rte", {0x4E73}, Op::Rte, 2, 20, 0xD9},
        {"rtr", {0x4E77}, Op::Rtr, 2, 20, 0x99},
        {"jsr (a0)", {0x4E90}, Op::Jsr, 2, 16, 0x15},
        {"jsr abs.l", {0x4EB9, 0x0012, 0x3456}, Op::Jsr, 6, 20, 0x05},
        {"jmp d8(pc,d0.w)", {0x4EFB, 0x0002}, Op::Jmp, 4, 14, 0x91},
        {"dbf d0", {0x51C8, 0xFFFE}, Op::Dbcc, 4, 10, 0x03},
        {"stop", {0x4E72, 0x2000}, Op::Stop, 4, 4, 0x60},
        {"reset", {0x4E70}, Op::Reset, 2, 132, 0x60},
        {"move to sr", {0x46FC, 0x2700}, Op::MoveToSr, 4, 16, 0x60},
        {"move to ccr (a0)", {0x44D0}, Op::MoveToCcr, 2, 16, 0x20},
        {"move from sr d0", {0x40C0}, Op::MoveFromSr, 2, 6, 0},
        {"ori to sr", {0x007C, 0x0700}, Op::OriSr, 4, 20, 0x60},
        {"andi to ccr", {0x023C, 0x00FE}, Op::AndiCcr, 4, 20, 0x20},
        {"move usp", {0x4E60}, Op::MoveToUsp, 2, 4, 0x40},
        {"trapv", {0x4E76}, Op::Trapv, 2, 4, 0x20},
        {"chk d1,d0", {0x4181}, Op::Chk, 2, 10, 0x20},
        {"divu (a0),d0", {0x80D0}, Op::Divu, 2, 144, 0x20},
        {"divs #imm,d0", {0x81FC, 0x0007}, Op::Divs, 4, 162, 0x20},
        {"mulu d1,d0", {0xC0C1}, Op::Mulu, 2, 0, 0},
        {"addi.l #,d0", {0x0680, 0x0001, 0x0002}, Op::Addi, 6, 16, 0},
        {"cmpi.l #,d0", {0x0C80, 0x0001, 0x0002}, Op::Cmpi, 6, 14, 0},
        {"addi.w #,abs.l", {0x0679, 0x0001, 0x00FF, 0x0000}, Op::Addi, 8, 24, 0},
        {"move.l abs.l,abs.l", {0x23F9, 0x00FF, 0x0000, 0x00FF, 0x0004}, Op::Move, 10, 36, 0},
        {"move.l d0,-(a1)", {0x2300}, Op::Move, 2, 12, 0},
        {"movea.w (a0),a1", {0x3250}, Op::Movea, 2, 8, 0},
        {"move.b a0,d0", {0x1008}, Op::Invalid, 2, 4, 0xB1},
        {"addq.b #1,a0", {0x5208}, Op::Invalid, 2, 4, 0xB1},
        {"addq.w #8,a0", {0x5048}, Op::Addq, 2, 8, 0},
        {"add.l d1,d0", {0xD081}, Op::Add, 2, 8, 0},
        {"add.l (a0),d0", {0xD090}, Op::Add, 2, 14, 0},
        {"add.w d0,(a0)", {0xD150}, Op::Add, 2, 12, 0},
        {"adda.w d0,a0", {0xD0C0}, Op::Adda, 2, 8, 0},
        {"adda.l (a0),a0", {0xD1D0}, Op::Adda, 2, 14, 0},
        {"cmpa.l d0,a0", {0xB1C0}, Op::Cmpa, 2, 6, 0},
        {"addx.l -(a0),-(a1)", {0xD388}, Op::Addx, 2, 30, 0},
        {"abcd -(a0),-(a1)", {0xC308}, Op::Abcd, 2, 18, 0},
        {"cmpm.l", {0xB388}, Op::Cmpm, 2, 20, 0},
        {"exg d0,a1", {0xC189}, Op::Exg, 2, 6, 0},
        {"eor.l d0,d1", {0xB181}, Op::Eor, 2, 8, 0},
        {"lsl.l #1,d0", {0xE388}, Op::Lsl, 2, 8, 0},
        {"asr.w (a0)", {0xE0D0}, Op::Asr, 2, 12, 0},
        {"bitfield", {0xE8C0, 0x0000}, Op::Invalid, 2, 4, 0xB1},
        {"lea d8(pc,d0.w),a0", {0x41FB, 0x0002}, Op::Lea, 4, 12, 0},
        {"pea abs.w", {0x4878, 0x1000}, Op::Pea, 4, 16, 0},
        {"link a6", {0x4E56, 0xFFF0}, Op::Link, 4, 16, 0},
        {"unlk a6", {0x4E5E}, Op::Unlk, 2, 12, 0},
        {"tas (a0)", {0x4AD0}, Op::Tas, 2, 18, 0},
        {"tst.l d0", {0x4A80}, Op::Tst, 2, 4, 0},
        {"clr.l (a0)+", {0x4298}, Op::Clr, 2, 20, 0},
        {"scc (a0)", {0x54D0}, Op::Scc, 2, 12, 0},
        {"nbcd d0", {0x4800}, Op::Nbcd, 2, 6, 0},
        {"movep.l", {0x01C8, 0x0010}, Op::MovepToMem, 4, 24, 0},
        {"moveq", {0x70FF}, Op::Moveq, 2, 4, 0},
        {"moveq with bit 8", {0x71FF}, Op::Invalid, 2, 4, 0xB1},
    };
    for (DecodeCase const& c : kCases) {
        m68k::Insn const insn = decode_words(c.words);
        EXPECT_EQ(insn.op, c.op) << c.name;
        EXPECT_EQ(insn.length, c.length) << c.name;
        EXPECT_EQ(insn.cycles, c.cycles) << c.name;
        EXPECT_EQ(insn.flags, c.flags) << c.name;
        EXPECT_EQ(insn.pc, 0x1000u) << c.name;
        EXPECT_EQ(insn.opcode, c.words[0]) << c.name;
    }
}

TEST(M68kDecode, OperandFields) {
    bool ok = false;
    // The extension word 0x9803 holds an address-register bit, register 1, the long bit and
    // displacement 3. Index registers are numbered 0 to 7 for data and 8 to 15 for address
    // registers, so a1 is 9.
    m68k::Insn insn = decode_words({0x3030, 0x9803}, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(insn.src.mode, m68k::EaMode::Index8);
    EXPECT_EQ(insn.src.index, 9);
    EXPECT_EQ(insn.src.index_long, 1);
    EXPECT_EQ(insn.src.disp, 3);
    EXPECT_EQ(insn.size, 2);
    EXPECT_EQ(insn.dst.mode, m68k::EaMode::DataReg);

    // A byte immediate takes a whole extension word, of which the low half counts: 0x1234 gives
    // 0x34.
    insn = decode_words({0x0000, 0x1234});
    EXPECT_EQ(insn.op, m68k::Op::Ori);
    EXPECT_EQ(insn.src.value, 0x34u);

    // A short absolute address is sign-extended to 32 bits. The record keeps the full value;
    // cutting it to 24 bits is left to the bus access.
    insn = decode_words({0x3038, 0xFFF0});
    EXPECT_EQ(insn.src.mode, m68k::EaMode::AbsShort);
    EXPECT_EQ(insn.src.value, 0xFFFFFFF0u);

    // The bit number stays as written, 255, and is reduced when the instruction runs. Bit
    // operations on a data register work on the long, hence size 4.
    insn = decode_words({0x0800, 0x00FF});
    EXPECT_EQ(insn.src.value, 255u);
    EXPECT_EQ(insn.size, 4);

    // The three-bit count field holds 0 here, which stands for 8. The shift below uses the same
    // rule.
    insn = decode_words({0x5080});  // addq.l #8,d0
    EXPECT_EQ(insn.src.value, 8u);

    insn = decode_words({0xE088});  // lsr.l #8,d0
    EXPECT_EQ(insn.src.value, 8u);

    // Branch displacements count from the word after the opcode: 0x1002 - 4 = 0x0FFE. The short
    // form below gives 0x1002 - 6 = 0x0FFC.
    insn = decode_words({0x6000, 0xFFFC});
    EXPECT_EQ(insn.target, 0x1000u - 2);
    insn = decode_words({0x66FA});
    EXPECT_EQ(insn.target, 0x1000u - 4);
    EXPECT_EQ(insn.size, 1);

    // A pc-relative operand counts from its extension word, so 0x1002 + 16 = 0x1012. The decoder
    // resolves it to a plain address; for a jsr the same sum goes into target.
    insn = decode_words({0x41FA, 0x0010});  // lea 16(pc),a0
    EXPECT_EQ(insn.src.value, 0x1012u);
    insn = decode_words({0x4EBA, 0x0010});  // jsr 16(pc)
    EXPECT_EQ(insn.target, 0x1012u);

    insn = decode_words({0x0C80, 0x1234, 0x5678});
    EXPECT_EQ(insn.src.value, 0x12345678u);

    // The frame size is sign-extended, so that link can add it to the stack pointer as it is.
    insn = decode_words({0x4E56, 0xFFF0});
    EXPECT_EQ(insn.reg, 6);
    EXPECT_EQ(insn.imm, 0xFFFFFFF0u);

    insn = decode_words({0x4E4F});
    EXPECT_EQ(insn.imm, 15u);

    // The same extension word is cut to its low byte for the condition codes and kept whole for
    // the status register.
    insn = decode_words({0x003C, 0x12FF});
    EXPECT_EQ(insn.imm, 0xFFu);
    insn = decode_words({0x007C, 0x12FF});
    EXPECT_EQ(insn.imm, 0x12FFu);
}

// Serves the opcode at 0x2000 and a value computed from address and opcode anywhere else. The
// words depend on nothing but those two, so a failing opcode fails the same way on each run.
std::uint16_t sweep_fetch(void* context, std::uint32_t address) {
    auto const opcode = *static_cast<std::uint16_t const*>(context);
    if (address == 0x2000) return opcode;
    // Varied extension words: some brief words with bits 8-10 clear, some set.
    return static_cast<std::uint16_t>((address * 0x9E37u) ^ opcode);
}

TEST(M68kDecode, SweepOfEveryOpcodeWord) {
    int valid = 0;
    for (std::uint32_t word = 0; word < 0x10000; ++word) {
        auto const opcode = static_cast<std::uint16_t>(word);
        m68k::Insn insn;
        // The context parameter is not const, hence the cast; sweep_fetch just reads through it.
        bool const ok =
            m68k::decode(0x2000, sweep_fetch, const_cast<std::uint16_t*>(&opcode), &insn);
        ASSERT_GE(insn.length, 2) << std::hex << word;
        ASSERT_LE(insn.length, 10) << std::hex << word;
        ASSERT_EQ(insn.length % 2, 0) << std::hex << word;
        ASSERT_EQ(insn.opcode, opcode);
        bool const exceptional = insn.op == m68k::Op::Invalid || insn.op == m68k::Op::Illegal ||
                                 insn.op == m68k::Op::LineA || insn.op == m68k::Op::LineF;
        // The result must agree with the record: false for precisely the four operations that do
        // nothing but raise an exception.
        ASSERT_EQ(ok, !exceptional) << std::hex << word;
        if (insn.op == m68k::Op::Invalid) {
            ASSERT_EQ(insn.length, 2) << std::hex << word;
            ASSERT_EQ(insn.cycles, 4) << std::hex << word;
            ASSERT_EQ(insn.flags, 0xB1) << std::hex << word;
        } else {
            // Zero is allowed, since multiplies leave their cost to be worked out at run time.
            ASSERT_GE(insn.cycles, 0) << std::hex << word;
            if (ok) ++valid;
        }
        // Line A and line F have vectors of their own, 10 and 11, so no word of theirs may come
        // back as Invalid, which raises vector 4.
        if ((word >> 12) == 0xA) {
            ASSERT_EQ(insn.op, m68k::Op::LineA);
        }
        if ((word >> 12) == 0xF) {
            ASSERT_EQ(insn.op, m68k::Op::LineF);
        }
    }
    // Line A and line F alone are 8,192 words; well over half of the rest is valid.
    EXPECT_GT(valid, 30000);
    EXPECT_LT(valid, 65536 - 8192);
}

// Compares two operands field by field. The opcode and the side are printed with each mismatch, as
// the caller goes through all 65,536 opcodes.
void expect_same_ea(m68k::Ea const& a, m68k::Ea const& b, std::uint32_t word, char const* which) {
    EXPECT_EQ(a.mode, b.mode) << std::hex << word << " " << which;
    EXPECT_EQ(a.reg, b.reg) << std::hex << word << " " << which;
    EXPECT_EQ(a.index, b.index) << std::hex << word << " " << which;
    EXPECT_EQ(a.index_long, b.index_long) << std::hex << word << " " << which;
    EXPECT_EQ(a.disp, b.disp) << std::hex << word << " " << which;
    EXPECT_EQ(a.value, b.value) << std::hex << word << " " << which;
}

// The interpreter's per-opcode table must give exactly the decoder's record.
TEST(M68kDecode, CachedDecodeMatchesTheDecoder) {
    // Each row supplies the four words after the opcode. The rows vary which brief index words and
    // bit numbers are legal, as a table entry made per opcode cannot know the extension words in
    // advance. In the last row 0xF8FE is a7.l with displacement -2.
    constexpr std::array<std::array<std::uint16_t, 4>, 4> kExtensions = {{
        {0x0000, 0x0000, 0x0000, 0x0000},
        {0x9803, 0x00FF, 0x8001, 0x7FFE},
        {0x0100, 0x1234, 0xFFFF, 0x00A0},  // brief word with a scale bit, bit number above 255
        {0xF8FE, 0x0700, 0x5A5A, 0x0001},
    }};
    Bus b;
    // HasFailure stays true once a check has failed, so this counts the words from the first
    // failure on and ends the sweep after 20 of them instead of printing thousands.
    int mismatches = 0;
    for (auto const& ext : kExtensions) {
        for (std::uint32_t word = 0; word < 0x10000 && mismatches < 20; ++word) {
            // An even address from 0xFF1000 to 0xFF1FFE, so the pc varies and ten bytes stay
            // within the page. Words 0 and 1 share an address, as do 0x0000 and 0x1000: the code
            // there keeps changing, and a record remembered by address would be stale.
            std::uint32_t const at = 0xFF1000 + (word & 0xFFE);
            b.put16(at, static_cast<std::uint16_t>(word));
            for (int i = 0; i < 4; ++i) b.put16(at + 2 + 2 * i, ext[i]);
            m68k::Insn plain;
            m68k::Insn cached;
            bool const plain_ok = m68k::decode(at, m68k::fetch_bus, &b.s, &plain);
            bool const cached_ok = m68k::decode_cached(&b.s, at, &cached);
            EXPECT_EQ(plain_ok, cached_ok) << std::hex << word;
            EXPECT_EQ(plain.op, cached.op) << std::hex << word;
            EXPECT_EQ(plain.pc, cached.pc) << std::hex << word;
            EXPECT_EQ(plain.opcode, cached.opcode) << std::hex << word;
            EXPECT_EQ(plain.length, cached.length) << std::hex << word;
            EXPECT_EQ(plain.cycles, cached.cycles) << std::hex << word;
            EXPECT_EQ(plain.flags, cached.flags) << std::hex << word;
            // For an invalid form the fields above are all that must agree; its operands have no
            // meaning to compare.
            if (plain.op != m68k::Op::Invalid) {
                EXPECT_EQ(plain.size, cached.size) << std::hex << word;
                EXPECT_EQ(plain.cond, cached.cond) << std::hex << word;
                EXPECT_EQ(plain.reg, cached.reg) << std::hex << word;
                EXPECT_EQ(plain.imm, cached.imm) << std::hex << word;
                EXPECT_EQ(plain.target, cached.target) << std::hex << word;
                expect_same_ea(plain.src, cached.src, word, "src");
                expect_same_ea(plain.dst, cached.dst, word, "dst");
            }
            if (::testing::Test::HasFailure()) ++mismatches;
        }
    }
}

// ---------------------------------------------------------------------------
// Interpreter: one instruction on registers, then BRA.S to itself.

struct RunCase {
    char const* name;
    // Trailing zero words are stripped before the run, so a case cannot end in an extension word
    // of 0.
    std::array<std::uint16_t, 3> code;
    std::uint32_t d0, d1;
    std::uint32_t ccr;
    std::uint32_t d0_after, d1_after;
    std::uint32_t ccr_after;
    // The cost of this instruction alone, without the closing branch.
    int cycles;
};

// The condition code bits in the order of the status register's low byte. Here a name means a
// mask, whereas the fields of the state hold 0 or 1.
constexpr std::uint32_t X = 0x10, N = 0x08, Z = 0x04, V = 0x02, C = 0x01;

// Costs that depend on the data are worth tracing. mulu costs 38 plus 2 for each 1 bit of the
// multiplier: 0xFFFF gives 38 + 32 = 70 and 0x8000 gives 40. muls counts changes between
// neighbouring bits instead, with a 0 below bit 0: 0x5555 has 16 and costs 70, 0xFFFF has one and
// costs 40.
TEST(M68kInterp, RegisterInstructions) {
    // Shift counts are taken modulo 64: lsl.w by 65 shifts once and costs 6 + 2 = 8, and by 64 it
    // shifts nothing, clears C and keeps X. A division puts the remainder in the high word: -100 /
    // 7 is -14 rest -2, 0xFFFE and 0xFFF2. On overflow the register stays as it was. addx, abcd
    // and nbcd clear Z for a nonzero result but leave it alone for zero, so that it covers a chain
    // of them.
    constexpr RunCase kCases[] = {
        {"add.l overflow", {0xD081}, 0x7FFFFFFF, 1, 0, 0x80000000, 1, N | V, 8},
        {"addx.b keeps z", {0xD101}, 0xFF, 0, X | Z, 0x00, 0, X | Z | C, 4},
        {"mulu by ffff", {0xC0C1}, 2, 0xFFFF, 0, 0x1FFFE, 0xFFFF, 0, 70},
        {"mulu by 8000", {0xC0C1}, 2, 0x8000, 0, 0x10000, 0x8000, 0, 40},
        {"muls by 5555", {0xC1C1}, 2, 0x5555, 0, 0xAAAA, 0x5555, 0, 70},
        {"muls by ffff", {0xC1C1}, 2, 0xFFFF, 0, 0xFFFFFFFE, 0xFFFF, N, 40},
        {"divu overflow", {0x80C1}, 0x10000, 1, Z, 0x10000, 1, N | Z | V, 140},
        {"divs -100 by 7", {0x81C1}, 0xFFFFFF9C, 7, Z, 0xFFFEFFF2, 7, N, 158},
        {"divs int min by -1", {0x81C1}, 0x80000000, 0xFFFF, 0, 0x80000000, 0xFFFF, N | V, 158},
        {"divu 100 by 7", {0x80C1}, 100, 7, C, 0x0002000E, 7, 0, 140},
        {"lsl.w by 65", {0xE368}, 0x8001, 65, 0, 0x0002, 65, X | C, 8},
        {"lsl.w by 64", {0xE368}, 0x8001, 64, X | C, 0x8001, 64, X | N, 6},
        {"lsl.l by 32", {0xE3A8}, 0x00000001, 32, 0, 0, 32, X | Z | C, 72},
        {"lsr.l by 33", {0xE2A8}, 0xFFFFFFFF, 33, 0, 0, 33, Z, 74},
        {"asl.b 81 by 1", {0xE300}, 0x81, 0, 0, 0x02, 0, X | V | C, 8},
        {"asr.l 80000001 by 32", {0xE2A0}, 0x80000001, 32, 0, 0xFFFFFFFF, 32, X | N | C, 72},
        {"roxl.b 81 by 9", {0xE330}, 0x81, 9, 0, 0x81, 9, N, 24},
        {"roxr.w by 0 copies x", {0xE270}, 0x1234, 0, X, 0x1234, 0, X | C, 6},
        {"rol.l by 36", {0xE3B8}, 0x80000001, 36, 0, 0x00000018, 36, 0, 80},
        {"ror.b #1", {0xE218}, 0x01, 0, 0, 0x80, 0, N | C, 8},
        {"bset #31", {0x08C0, 0x001F}, 0, 0, 0, 0x80000000, 0, Z, 14},
        {"bset #33 sets bit 1", {0x08C0, 0x0021}, 0, 0, 0, 0x00000002, 0, Z, 12},
        {"bclr #1", {0x0880, 0x0001}, 2, 0, 0, 0, 0, 0, 16},
        {"bclr d1,d0 costs 12", {0x0380}, 1, 0, 0, 0, 0, 0, 12},
        {"btst d1,d0", {0x0300}, 0, 5, 0, 0, 5, Z, 6},
        {"abcd 79+09", {0xC101}, 0x79, 0x09, 0, 0x88, 0x09, N | V, 6},
        {"abcd 99+01", {0xC101}, 0x99, 0x01, Z, 0x00, 0x01, X | Z | C, 6},
        {"nbcd 00", {0x4800}, 0x00, 0, Z, 0x00, 0, N | Z, 6},
        {"nbcd 01", {0x4800}, 0x01, 0, 0, 0x99, 0, X | N | C, 6},
        {"sbcd 9a-00", {0x8101}, 0x9A, 0x00, 0, 0x94, 0, N | V, 6},
        {"ext.w", {0x4880}, 0x12345680, 0, 0, 0x1234FF80, 0, N, 4},
        {"ext.l", {0x48C0}, 0x12340000, 0, V | C, 0x00000000, 0, Z, 4},
        {"swap", {0x4840}, 0x12345678, 0, 0, 0x56781234, 0, 0, 4},
        {"neg.b 80", {0x4400}, 0x80, 0, 0, 0x80, 0, X | N | V | C, 4},
        {"negx.w 0 with x", {0x4040}, 0, 0, X | Z, 0xFFFF, 0, X | N | C, 4},
        {"cmp.w keeps x", {0xB041}, 1, 2, X, 1, 2, X | N | C, 4},
        {"sub.l borrow", {0x9081}, 0, 1, 0, 0xFFFFFFFF, 1, X | N | C, 8},
        {"moveq -1", {0x70FF}, 0, 0, X | V | C, 0xFFFFFFFF, 0, X | N, 4},
        {"exg d0,d1", {0xC141}, 1, 2, 0, 2, 1, 0, 6},
        {"seq true", {0x57C0}, 0x1200, 0, Z, 0x12FF, 0, Z, 6},
        {"seq false", {0x57C0}, 0x12FF, 0, 0, 0x1200, 0, 0, 4},
        {"dbf expiry", {0x51C8, 0xFFFE}, 0x00010000, 0, 0, 0x0001FFFF, 0, 0, 14},
        {"dbf loops", {0x51C8, 0xFFFE}, 0x00010005, 0, 0, 0x00010004, 0, 0, 10},
        {"dbeq holds", {0x57C8, 0xFFFE}, 5, 0, Z, 5, 0, Z, 12},
        {"bne.s not taken", {0x6602}, 0, 0, Z, 0, 0, Z, 8},
        {"bne.w not taken", {0x6600, 0x0002}, 0, 0, Z, 0, 0, Z, 12},
        {"beq.s taken", {0x6702}, 0, 0, Z, 0, 0, Z, 10},
    };
    for (RunCase const& c : kCases) {
        Bus b;
        std::vector<std::uint16_t> code(c.code.begin(), c.code.end());
        while (!code.empty() && code.back() == 0) code.pop_back();
        // 0x60FE is a branch to itself. It ends the block, which would otherwise run on into the
        // zeros that follow.
        code.push_back(0x60FE);
        b.code(0x1000, code);
        b.s.pc = 0x1000;
        b.s.d[0] = c.d0;
        b.s.d[1] = c.d1;
        m68k::set_ccr(&b.s, c.ccr);
        b.s.budget = 1000;
        // Decoded again just for its flags, which tell whether the block went on to the branch.
        m68k::Insn first;
        (void)m68k::decode(0x1000, m68k::fetch_bus, &b.s, &first);
        m68k::interp_block(&b.s);
        // When none of these flag bits is set, the instruction does not end a block, so the branch
        // ran as well and its 10 cycles must come off. bne.s has flags 0x03 and ends the block
        // even when not taken; divu has 0x20 and ends it too.
        bool const ran_bra = (first.flags & 0x61) == 0;
        int const cycles = 1000 - b.s.budget - (ran_bra ? 10 : 0);
        EXPECT_EQ(b.s.d[0], c.d0_after) << c.name;
        EXPECT_EQ(b.s.d[1], c.d1_after) << c.name;
        EXPECT_EQ(m68k::get_ccr(&b.s), c.ccr_after) << c.name;
        EXPECT_EQ(cycles, c.cycles) << c.name;
    }
}

// Runs one block at 0x1000 in supervisor mode.
struct Program {
    Bus b;
    // The Bus starts in supervisor mode, so an sr without S makes set_sr exchange the stacks: a[7]
    // becomes 0xFF4000 and other_sp 0xFF8000.
    explicit Program(std::vector<std::uint16_t> const& code, std::uint32_t sr = 0x2700) {
        b.code(0x1000, code);
        b.s.pc = 0x1000;
        m68k::set_sr(&b.s, sr);
        b.s.budget = 1000;
    }
    // Runs one block from the current pc and returns the cycles spent since the budget was last
    // 1000. After a second run that is the total of both, unless the caller sets the budget back
    // first.
    int run() {
        m68k::interp_block(&b.s);
        return 1000 - b.s.budget;
    }
};

TEST(M68kInterp, StackAndMemoryForms) {
    {
        Program p({0x4E4F, 0xFFF0});  // link a7,#-16
        // Takes the place of the constructor's code before anything runs; 0x4E57 is link with a7
        // as the frame register.
        p.b.code(0x1000, {0x4E57, 0xFFF0, 0x60FE});
        p.run();
        // The pushed value is a7 from before the push, 0xFF8000. a7 then drops by 4 for the push
        // and by 16 for the frame: 0xFF7FFC - 0x10 = 0xFF7FEC.
        EXPECT_EQ(m68k::rd32(&p.b.s, 0xFF7FFC), 0xFF8000u);
        EXPECT_EQ(p.b.s.a[7], 0xFF7FECu);
    }
    {
        Program p({0x4E5F, 0x60FE});  // unlk a7
        p.b.put32(0xFF8000, 0x00FF1234);
        p.run();
        // The popped long is the final value: the usual step of 4 past the popped word must not be
        // added to it.
        EXPECT_EQ(p.b.s.a[7], 0x00FF1234u);
    }
    {
        Program p({0x1F00, 0x101F, 0x60FE});  // move.b d0,-(a7); move.b (a7)+,d0
        p.b.s.d[0] = 0x5A;
        p.b.s.d[1] = 0;
        p.b.code(0x1000, {0x1F00, 0x60FE});
        p.run();
        // A byte push on a7 moves it by 2, not 1, so that the stack pointer stays even. The byte
        // itself goes to the lower, even address.
        EXPECT_EQ(p.b.s.a[7], 0xFF7FFEu);
        EXPECT_EQ(p.b.high[0x7FFE], 0x5A);
        // The matching pop also steps by 2 and brings a7 back to 0xFF8000. The pc must be set
        // again because the last block ended in its branch to itself.
        p.b.code(0x1000, {0x121F, 0x60FE});  // move.b (a7)+,d1
        p.b.s.pc = 0x1000;
        p.run();
        EXPECT_EQ(p.b.s.a[7], 0xFF8000u);
        EXPECT_EQ(p.b.s.d[1], 0x5Au);
    }
    {
        // With predecrement the register mask is reversed, so bit 7 is a0. The value stored is a0
        // from before the decrement, 0xFF0100. The cost is 8 + 8 for one long; the subtracted 10
        // is the closing branch.
        Program p({0x48E0, 0x0080, 0x60FE});  // movem.l a0,-(a0)
        p.b.s.a[0] = 0xFF0100;
        int const cycles = p.run() - 10;
        EXPECT_EQ(m68k::rd32(&p.b.s, 0xFF00FC), 0xFF0100u);
        EXPECT_EQ(p.b.s.a[0], 0xFF00FCu);
        EXPECT_EQ(cycles, 16);
    }
    {
        // Word loads are sign-extended into the whole register, so 0x8001 becomes 0xFFFF8001. The
        // 0x1234 loaded for a7 is lost: the post-increment is written last and leaves 0xFF8000 +
        // 6. Three words cost 12 + 3 * 4 = 24.
        Program p({0x4C9F, 0x8003, 0x60FE});  // movem.w (a7)+,d0-d1/a7
        p.b.put16(0xFF8000, 0x8001);
        p.b.put16(0xFF8002, 0x0002);
        p.b.put16(0xFF8004, 0x1234);
        int const cycles = p.run() - 10;
        EXPECT_EQ(p.b.s.d[0], 0xFFFF8001u);
        EXPECT_EQ(p.b.s.d[1], 0x00000002u);
        EXPECT_EQ(p.b.s.a[7], 0xFF8006u);
        EXPECT_EQ(cycles, 24);
    }
    {
        Program p({0x4AD0, 0x60FE});  // tas (a0)
        p.b.s.a[0] = 0xFF0010;
        p.run();
        // The flags describe the byte before the change, 0, so Z is set and N clear although the
        // byte now has bit 7 set.
        EXPECT_EQ(p.b.high[0x10], 0x80);
        EXPECT_EQ(p.b.s.z, 1);
        EXPECT_EQ(p.b.s.n, 0);
    }
    {
        // movep uses every second byte from a0 + 1 = 0xFF0021, most significant first, and leaves
        // the bytes between untouched. The word form then reads back 0x11 and 0x22 into the low
        // half of d0; the high half keeps 0x1122.
        Program p({0x01C8, 0x0001, 0x0108, 0x0001, 0x60FE});  // movep.l d0,1(a0); movep.w 1(a0),d0
        p.b.s.a[0] = 0xFF0020;
        p.b.s.d[0] = 0x11223344;
        p.run();
        EXPECT_EQ(p.b.high[0x21], 0x11);
        EXPECT_EQ(p.b.high[0x23], 0x22);
        EXPECT_EQ(p.b.high[0x25], 0x33);
        EXPECT_EQ(p.b.high[0x27], 0x44);
        EXPECT_EQ(p.b.high[0x22], 0x00);
        EXPECT_EQ(p.b.s.d[0], 0x11221122u);
    }
}

struct ExceptionCase {
    char const* name;
    std::array<std::uint16_t, 3> code;
    std::uint32_t sr;
    int vector;
    // Illegal, line A, line F and privilege exceptions push the address of the instruction itself.
    // trap, trapv, chk and a division by zero push the address after it.
    std::uint32_t saved_pc;
    // The instruction's own cost plus 34 for the entry: 4 + 34 = 38 for illegal, 10 + 34 = 44 for
    // chk and 140 + 34 = 174 for the division.
    int cycles;
};

TEST(M68kInterp, Exceptions) {
    constexpr ExceptionCase kCases[] = {
        {"illegal", {0x4AFC}, 0x2700, 4, 0x1000, 38},
        {"movec", {0x4E7A, 0x0801}, 0x2700, 4, 0x1000, 38},
        {"line a", {0xA000}, 0x2700, 10, 0x1000, 38},
        {"line f", {0xF000}, 0x2700, 11, 0x1000, 38},
        {"trap #3", {0x4E43}, 0x2700, 35, 0x1002, 38},
        {"trapv with v", {0x4E76}, 0x2702, 7, 0x1002, 38},
        {"stop in user mode", {0x4E72, 0x2000}, 0x0000, 8, 0x1000, 38},
        {"move to sr in user mode", {0x46C0}, 0x0000, 8, 0x1000, 46},
        {"chk below zero", {0x4181}, 0x2700, 6, 0x1002, 44},
        {"divu by zero", {0x80C1}, 0x2700, 5, 0x1002, 174},
        // Extension words that make a common form invalid: the form is decoded
        // again from memory and raises the illegal-instruction exception.
        {"move.w with a scale bit", {0x3030, 0x0200}, 0x2700, 4, 0x1000, 38},
        {"move.l with a full-format index word", {0x2030, 0x0100}, 0x2700, 4, 0x1000, 38},
        {"btst #256,d0", {0x0800, 0x0100}, 0x2700, 4, 0x1000, 38},
        {"bset #256,(a0)", {0x08D0, 0x0100}, 0x2700, 4, 0x1000, 38},
    };
    for (ExceptionCase const& c : kCases) {
        Program p({c.code[0], c.code[1], c.code[2]}, c.sr);
        // As a word this is -1, which chk finds below zero. d1 stays 0 and is the divisor of the
        // divu case.
        p.b.s.d[0] = 0xFFFF;
        // Each vector gets a handler address of its own, 0x3004 for vector 4, so the pc alone
        // shows which one was used. The handler does not run, because the exception ends the
        // block.
        p.b.put32(static_cast<std::uint32_t>(c.vector) * 4,
                  0x3000u + static_cast<std::uint32_t>(c.vector));
        int const cycles = p.run();
        EXPECT_EQ(p.b.s.pc, 0x3000u + static_cast<std::uint32_t>(c.vector)) << c.name;
        EXPECT_EQ(p.b.s.s, 1) << c.name;
        EXPECT_EQ(p.b.s.a[7], 0xFF8000u - 6) << c.name;  // both modes stack on the supervisor stack
        EXPECT_EQ(m68k::rd32(&p.b.s, p.b.s.a[7] + 2), c.saved_pc) << c.name;
        // CHK sets N before it traps; the rest of the pushed word is the status before.
        EXPECT_EQ(m68k::rd16(&p.b.s, p.b.s.a[7]) & 0xFF17, c.sr & 0xFF17) << c.name;
        EXPECT_EQ(cycles, c.cycles) << c.name;
    }
    Program chk({0x4181}, 0x2700);
    chk.b.s.d[0] = 0xFFFF;
    chk.run();
    EXPECT_EQ(chk.b.s.n, 1);
}

TEST(M68kInterp, PrivilegedAndStatusInstructions) {
    {
        Program p({0x4E72, 0x2000, 0x4E71});  // stop #$2000
        p.run();
        // The operand becomes the whole status register, so the mask drops from 7 to 0, and the pc
        // already points past both words, where an interrupt would resume.
        EXPECT_EQ(p.b.s.stopped, 1);
        EXPECT_EQ(p.b.s.pc, 0x1004u);
        EXPECT_EQ(p.b.s.mask, 0);
    }
    {
        Program p({0x46FC, 0x0000, 0x2F00, 0x60FE});  // move #0,sr; move.l d0,-(a7)
        p.b.s.d[0] = 0xDEADBEEF;
        // A write to the status register ends the block, so the push needs a second run. By then S
        // is 0 and the stacks have changed places: the long goes to 0xFF4000 - 4 on the user
        // stack.
        p.run();
        EXPECT_EQ(p.b.s.s, 0);
        EXPECT_EQ(p.b.s.a[7], 0xFF4000u);
        EXPECT_EQ(p.b.s.other_sp, 0xFF8000u);
        p.run();
        EXPECT_EQ(p.b.s.a[7], 0xFF3FFCu);
        EXPECT_EQ(m68k::rd32(&p.b.s, 0xFF3FFC), 0xDEADBEEFu);
    }
    {
        Program p({0x4E73});  // rte to user mode
        // The six-byte frame an exception leaves: status word first, return address above it. Both
        // must be popped from the supervisor stack before the new S exchanges the pointers, which
        // is why other_sp ends at 0xFF8006.
        p.b.put16(0xFF8000, 0x0015);
        p.b.put32(0xFF8002, 0x00002001);
        int const cycles = p.run();
        EXPECT_EQ(p.b.s.s, 0);
        EXPECT_EQ(p.b.s.pc, 0x2001u);  // an odd popped pc stays odd
        EXPECT_EQ(p.b.s.other_sp, 0xFF8006u);
        EXPECT_EQ(p.b.s.a[7], 0xFF4000u);
        EXPECT_EQ(m68k::get_sr(&p.b.s), 0x0015u);
        EXPECT_EQ(cycles, 20);
    }
    {
        Program p({0x4E77});  // rtr
        // rtr restores just the condition codes: of 0xFF0A it takes 0x0A, N and V, and the upper
        // byte of the status register stays 0x27.
        p.b.put16(0xFF8000, 0xFF0A);
        p.b.put32(0xFF8002, 0x00002000);
        p.run();
        EXPECT_EQ(m68k::get_sr(&p.b.s), 0x270Au);
        EXPECT_EQ(p.b.s.pc, 0x2000u);
        EXPECT_EQ(p.b.s.a[7], 0xFF8006u);
    }
    {
        Program p({0x4E61, 0x4E6A, 0x60FE});  // move a1,usp; move usp,a2
        p.b.s.a[1] = 0x123456;
        p.run();
        // In supervisor mode the user stack pointer is the inactive one, so it is found in
        // other_sp. Both moves end their block, hence the two runs.
        EXPECT_EQ(p.b.s.other_sp, 0x123456u);
        p.run();
        EXPECT_EQ(p.b.s.a[2], 0x123456u);
    }
    {
        // 0x2700 & 0xF8FF = 0x2000 clears the mask and keeps S. The second instruction, in a block
        // of its own, flips Z and C on.
        Program p({0x027C, 0xF8FF, 0x0A3C, 0x0005});  // andi #$f8ff,sr; eori #5,ccr
        p.run();
        EXPECT_EQ(m68k::get_sr(&p.b.s), 0x2000u);
        p.run();
        EXPECT_EQ(m68k::get_sr(&p.b.s), 0x2005u);
    }
}

TEST(M68kInterp, CallsAndReturns) {
    Program p({0x4EB9, 0x0000, 0x2000});  // jsr $2000.l
    p.b.code(0x2000, {0x4E75});           // rts
    EXPECT_EQ(p.run(), 20);
    EXPECT_EQ(p.b.s.pc, 0x2000u);
    EXPECT_EQ(p.b.s.a[7], 0xFF7FFCu);
    // The return address is the one after the six-byte jsr, 0x1000 + 6.
    EXPECT_EQ(m68k::rd32(&p.b.s, 0xFF7FFC), 0x1006u);
    // Set back so that the next run reports the cost of rts alone.
    p.b.s.budget = 1000;
    EXPECT_EQ(p.run(), 16);
    EXPECT_EQ(p.b.s.pc, 0x1006u);
    EXPECT_EQ(p.b.s.a[7], 0xFF8000u);

    Program q({0x4EFB, 0x0002});  // jmp 2(pc,d0.w)
    // The low word alone is the index, so the 0xFFFF above it must not count. The base is the
    // extension word at 0x1002; with displacement 2 and index 0x10 that makes 0x1014.
    q.b.s.d[0] = 0xFFFF0010;
    q.run();
    EXPECT_EQ(q.b.s.pc, 0x1004u + 0x10);
}

TEST(M68kInterp, BlockRunsToTheFirstTransferWhateverTheBudget) {
    Program p({0x7001, 0x5280, 0x5280, 0xD080, 0x6000, 0x0100});
    // Spent after the second instruction, yet the block goes on: 1, 2, 3, then doubled to 6. The
    // budget ends at 5 - 38 = -33, so a caller must expect it to go below zero.
    p.b.s.budget = 5;
    m68k::interp_block(&p.b.s);
    EXPECT_EQ(p.b.s.d[0], 6u);
    EXPECT_EQ(p.b.s.pc, 0x1008u + 2 + 0x100);
    EXPECT_EQ(p.b.s.budget, 5 - (4 + 8 + 8 + 8 + 10));
}

TEST(M68kInterp, HookRunsAtEveryVisitBeforeTheInstruction) {
    // moveq #3,d0; loop: addq.l #1,d1; dbf d0,loop; bra.s *
    Program p({0x7003, 0x5281, 0x51C8, 0xFFFC, 0x60FE});
    // The first address is never executed and must cause no call. The second is reached both by
    // falling through from moveq and by the branch back, and the third starts a block.
    static constexpr std::uint32_t kPcs[] = {0x0FF0, 0x1002, 0x1008};
    p.b.s.hook_pcs = kPcs;
    p.b.s.hook_count = 3;
    p.b.s.hook_data = &p.b;
    p.b.s.hook = [](m68k::State* s, std::uint32_t pc) {
        auto* bus = static_cast<Bus*>(s->hook_data);
        bus->hook_calls.push_back(pc);
        EXPECT_EQ(s->pc, pc);
        if (pc == 0x1002) s->d[2] += s->d[1];  // sees the registers before the instruction
    };
    // dbf ends a block each time, so it takes four runs, with d0 counting 3, 2, 1, 0, to leave the
    // loop. The limit of 8 stops the test from hanging if it never does. One more run visits the
    // branch at 0x1008 once.
    for (int i = 0; i < 8 && p.b.s.pc != 0x1008; ++i) p.run();
    p.run();
    EXPECT_EQ(p.b.s.d[1], 4u);
    // The hook adds d1 as it stood before each addq, so the sum is 6; called after the instruction
    // it would be 1 + 2 + 3 + 4 = 10.
    EXPECT_EQ(p.b.s.d[2], 0u + 1 + 2 + 3);
    std::vector<std::uint32_t> const expected = {0x1002, 0x1002, 0x1002, 0x1002, 0x1008};
    EXPECT_EQ(p.b.hook_calls, expected);
}

// A write whose callback maps other memory over the running code page: the
// next word comes from the new mapping.
TEST(M68kInterp, AWriteThatRemapsTheCodePageRedirectsTheNextFetch) {
    // move.w d0,(a0); moveq #1,d1; bra.s *   (in the low page)
    Program p({0x3080, 0x7201, 0x60FE});
    // The same offsets as the last two words of the program above, but in the other buffer, so d1
    // tells which one the fetch used: 1 for the old mapping and 7 for the new.
    p.b.high[0x1002] = 0x72;  // moveq #7,d1 in the buffer mapped in
    p.b.high[0x1003] = 0x07;
    p.b.high[0x1004] = 0x60;  // bra.s *
    p.b.high[0x1005] = 0xFE;
    p.b.s.a[0] = 0x200000;  // a page behind the callbacks
    // Replaces the Bus callback for this test. It redirects reads of page 0x00 while the
    // instruction at 0x1000 is still running, so a pointer to the code page that is kept over the
    // write would be out of date.
    p.b.s.write16 = [](void* b, std::uint32_t a, std::uint32_t v) {
        auto* bus = static_cast<Bus*>(b);
        bus->log.push_back({'W', a, v});
        bus->s.read_pages[0x00] = bus->high.data();
    };
    p.run();
    EXPECT_EQ(p.b.s.d[1], 7u);
    EXPECT_EQ(p.b.s.pc, 0x1004u);
    // One entry, the write itself: the fetches after it used the new page pointer and not the read
    // callback.
    ASSERT_EQ(p.b.log.size(), 1u);
    EXPECT_EQ(p.b.log[0].kind, 'W');
}

// A block running off the end of a 64 KiB page fetches the next page's word
// through that page's own entry, here the callback.
TEST(M68kInterp, BlockRunsIntoTheNextPageThroughItsEntry) {
    Bus b;
    // Fills the last two words of page 0x00, so the next opcode is at 0x10000. The callback's
    // 0xA5A5 there ends the block with a line A exception, which leaves the pc at 0x2000.
    b.code(0xFFFC, {0x7201, 0x5281});  // moveq #1,d1; addq.l #1,d1
    b.put32(0x28, 0x2000);             // line A vector: 0xA5A5 from the callback is line A
    b.code(0x2000, {0x60FE});          // bra.s *
    b.s.pc = 0xFFFC;
    b.s.budget = 1000;
    m68k::interp_block(&b.s);
    EXPECT_EQ(b.s.d[1], 2u);
    EXPECT_EQ(b.s.pc, 0x2000u);
    ASSERT_FALSE(b.log.empty());
    EXPECT_EQ(b.log[0].kind, 'R');
    EXPECT_EQ(b.log[0].address, 0x10000u);
}

// Extension words are read from the page the opcode came from while the whole
// instruction lies in it; an instruction near the page's end reads them
// through the bus, so words past the end come through the next page's entry.
TEST(M68kInterp, ExtensionWordsNearAPageEndComeThroughTheirOwnPage) {
    struct Case {
        std::uint32_t at;
        std::uint32_t d0;
        // Counts the words taken from page 0x01, the next opcode included. From 0xFFFC the opcode
        // and the high word are in page 0x00; the low word and the next opcode come from the
        // callback, so 2.
        std::size_t reads;  // callback word reads
    };
    // move.l #$12345678,d0; then a callback word (0xA5A5, line A) or bra.s *
    constexpr Case kCases[] = {
        {0x8000, 0x12345678, 0},
        {0xFFF6, 0x12345678, 0},  // the longest instruction from here still fits
        {0xFFFA, 0x12345678, 1},
        {0xFFFC, 0x1234A5A5, 2},  // the low word is the next page's
        {0xFFFE, 0xA5A5A5A5, 3},
    };
    for (Case const& c : kCases) {
        Bus b;
        b.put32(0x28, 0x2000);  // line A
        b.code(0x2000, {0x60FE});
        // Whatever part falls past 0xFFFF goes to the write callback and is logged as 'W', which
        // is why the loop below counts 'R' entries and not the size of the log.
        b.code(c.at, {0x203C, 0x1234, 0x5678, 0x60FE});
        b.s.pc = c.at;
        b.s.budget = 1000;
        m68k::interp_block(&b.s);
        EXPECT_EQ(b.s.d[0], c.d0) << std::hex << c.at;
        std::size_t reads = 0;
        for (Bus::Access const& a : b.log) reads += a.kind == 'R' ? 1 : 0;
        EXPECT_EQ(reads, c.reads) << std::hex << c.at;
    }
}

// A displacement past the page's end also comes through the next page's entry.
TEST(M68kInterp, DisplacementInTheNextPageComesThroughItsEntry) {
    Bus b;
    // Odd on purpose: 0xA5A5 is -0x5A5B, also odd, so the sum 0xFF05A6 is an even address in page
    // 0xFF.
    b.s.a[1] = 0xFF6001;
    b.s.d[3] = 0x4321;
    b.put32(0x28, 0x2000);  // line A
    b.code(0x2000, {0x60FE});
    b.code(0xFFFE, {0x3343});  // move.w d3,(d16,a1), d16 the callback's 0xA5A5
    b.s.pc = 0xFFFE;
    b.s.budget = 1000;
    m68k::interp_block(&b.s);
    EXPECT_EQ(m68k::rd16(&b.s, 0xFF6001 - 0x5A5B), 0x4321u);
    ASSERT_FALSE(b.log.empty());
    EXPECT_EQ(b.log[0].kind, 'R');
    EXPECT_EQ(b.log[0].address, 0x10000u);
    EXPECT_EQ(b.s.pc, 0x2000u);
}

// ---------------------------------------------------------------------------
// The out-of-line operations translated code calls.

struct ShiftCase {
    char const* name;
    std::uint32_t value, count;
    // X before the shift. A count of 0 must keep it, and other counts set it to the last bit
    // shifted out.
    std::uint32_t x_in;
    std::uint32_t result;
    std::uint32_t ccr;
};

TEST(M68kAlu, WordShiftFunctions) {
    // At a count of 16 the last bit out is bit 0 of the word, so 0x0001 leaves X and C set. From
    // 17 on just zeros come out and both end clear, even with X set on entry.
    constexpr ShiftCase kLsl[] = {
        {"by 0 keeps x", 0x8000, 0, 1, 0x8000, X | N},
        {"by 1", 0x8001, 1, 0, 0x0002, X | C},
        {"by 15", 0x0003, 15, 0, 0x8000, X | N | C},
        {"by 16", 0x0001, 16, 0, 0, X | Z | C},
        {"by 17", 0xFFFF, 17, 1, 0, Z},
        {"by 63", 0xFFFF, 63, 1, 0, Z},
    };
    constexpr ShiftCase kLsr[] = {
        {"by 0 keeps x", 0x0001, 0, 1, 0x0001, X},
        {"by 1", 0x8001, 1, 0, 0x4000, X | C},
        {"by 16", 0x8000, 16, 0, 0, X | Z | C},
        {"by 17", 0xFFFF, 17, 1, 0, Z},
    };
    for (ShiftCase const& c : kLsl) {
        m68k::State s{};
        s.x = static_cast<std::uint8_t>(c.x_in);
        // Set beforehand to show that the shift clears V; no expected value contains it.
        s.v = 1;
        EXPECT_EQ(m68k::alu_lsl<2>(&s, c.value, c.count), c.result) << "lsl " << c.name;
        EXPECT_EQ(m68k::get_ccr(&s), c.ccr) << "lsl " << c.name;
    }
    for (ShiftCase const& c : kLsr) {
        m68k::State s{};
        s.x = static_cast<std::uint8_t>(c.x_in);
        EXPECT_EQ(m68k::alu_lsr<2>(&s, c.value, c.count), c.result) << "lsr " << c.name;
        EXPECT_EQ(m68k::get_ccr(&s), c.ccr) << "lsr " << c.name;
    }
}

TEST(M68kAlu, DivsAndSbcd) {
    m68k::State s{};
    std::uint32_t reg = static_cast<std::uint32_t>(-100);
    // The divisor comes second and the dividend is replaced in place. True means the quotient
    // fitted and reg holds the remainder above the quotient; false means overflow, with V set and
    // reg unchanged.
    EXPECT_TRUE(m68k::alu_divs(&s, 7, reg));
    EXPECT_EQ(reg, 0xFFFEFFF2u);
    EXPECT_EQ(s.n, 1);
    // 0x80000000 / -1 does not fit even in 32 signed bits, so the host must not carry it out as a
    // plain int division.
    reg = 0x80000000;
    EXPECT_FALSE(m68k::alu_divs(&s, 0xFFFF, reg));
    EXPECT_EQ(reg, 0x80000000u);
    EXPECT_EQ(s.v, 1);
    reg = 0x00100000;
    EXPECT_FALSE(m68k::alu_divs(&s, 2, reg));  // quotient 0x80000 does not fit
    reg = 7;
    // The quotient is rounded toward zero and the remainder takes the sign of the dividend.
    EXPECT_TRUE(m68k::alu_divs(&s, 0xFFFE, reg));  // 7 / -2 = -3 rest 1
    EXPECT_EQ(reg, 0x0001FFFDu);

    m68k::State t{};
    t.z = 1;
    // Subtracts the second argument from the third. 0x9A is not valid decimal; its low digit is
    // corrected by 6 to give 0x94. Z was set beforehand, so the result also shows it being
    // cleared.
    EXPECT_EQ(m68k::alu_sbcd(&t, 0x00, 0x9A), 0x94u);
    EXPECT_EQ(m68k::get_ccr(&t), N | V);
    t = m68k::State{};
    t.z = 1;
    t.x = 1;
    EXPECT_EQ(m68k::alu_sbcd(&t, 0x00, 0x00), 0x99u);  // 0 - 0 - 1 borrows
    EXPECT_EQ(m68k::get_ccr(&t), X | N | C);
    t = m68k::State{};
    t.z = 1;
    EXPECT_EQ(m68k::alu_sbcd(&t, 0x25, 0x25), 0x00u);
    // A zero result leaves Z as it was. It is set here because t.z was 1 on entry.
    EXPECT_EQ(m68k::get_ccr(&t), Z);
}

// ---------------------------------------------------------------------------
// An assembled guest program in flat RAM.

TEST(M68kGuest, LoopWithSubroutineAndMovem) {
    auto const program = quarvel::testing::guest_program("m68k_loop");
    ASSERT_FALSE(program.empty());
    auto memory =
        std::make_unique<quarvel::testing::FlatMemory>(quarvel::testing::flat_memory(0x10000));
    ASSERT_TRUE(quarvel::testing::flat_load(*memory, 0, program));
    m68k::State s{};
    // With all 256 entries filled, no access needs a callback, and this State has none.
    for (int i = 0; i < 256; ++i) {
        s.read_pages[i] = memory->bytes.data();  // the 64 KiB mirrored everywhere
        s.write_pages[i] = memory->bytes.data();
    }
    // The start state is set by hand and not through reset, so the program needs no vectors at
    // address 0, where its first instruction is.
    s.s = 1;
    s.mask = 7;
    s.a[7] = 0x8000;
    s.pc = 0;
    // Starting at 0 makes the negated budget the number of cycles spent.
    s.budget = 0;
    int blocks = 0;
    // The limit ends the test if the program never reaches its stop; the check after the loop then
    // reports it.
    while (s.stopped == 0 && blocks < 1000) {
        m68k::interp_block(&s);
        ++blocks;
    }
    ASSERT_EQ(s.stopped, 1);
    EXPECT_EQ(s.d[0], 0x0000FFFFu);
    EXPECT_EQ(s.d[1], 285u);  // 0² + 1² + ... + 9²
    EXPECT_EQ(s.d[2], 10u);
    EXPECT_EQ(s.d[3], 0u);
    EXPECT_EQ(s.d[4], 285u);
    EXPECT_EQ(s.d[5], 10u);
    EXPECT_EQ(s.a[7], 0x8000u);
    EXPECT_EQ(quarvel::testing::flat_read16(*memory, 0x100), 285u);
    EXPECT_EQ(m68k::get_sr(&s), 0x2700u);
    // The total over all blocks, so a change to the cost of a single instruction on the program's
    // path shows up here.
    EXPECT_EQ(-s.budget, 1134);
}

}  // namespace
