// The SH-2 back end of quarvel-translate. A region is the code reachable
// from one start through branches and fall-through (calls and computed jumps
// leave it, their return points stay); it becomes one host function with a
// switch over its entries. Instructions are decoded by the runtime's decoder
// and executed through sh2_ops.h, so that they do what the interpreter does;
// the generator adds only control flow, cycle charges at the interpreter's
// places, stop tests at its block ends and the loop shortening.
#include "tools/translate/translate_sh2.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "runtime/patches.h"
#include "runtime/sh2.h"
#include "runtime/sh2_ops.h"
#include "tools/translate/sh2_lists.h"
#include "tools/translate/text_io.h"
#include "translated/recomp_tables.h"

namespace quarvel::translate_sh2 {

namespace {

using quarvel::translate_io::parse_hex;
using quarvel::translate_io::strip;
using quarvel::translate_io::write_file;
using quarvel::translate_lists::read_addresses;

// The operations' names as the emitted code spells them.
constexpr char const* kOpNames[] = {
#define QUARVEL_SH2_OP_NAME(name, mnemonic) #name,
    QUARVEL_SH2_OPS(QUARVEL_SH2_OP_NAME)
#undef QUARVEL_SH2_OP_NAME
};

constexpr std::size_t kFunctionsPerUnit = 28;

using sh2::Op;

[[nodiscard]] bool in_sdram(std::uint32_t a) { return a >= 0x06000000u && a < 0x06040000u; }
[[nodiscard]] bool in_cache(std::uint32_t a) { return a >= 0xC0000000u && a < 0xC0001000u; }

std::string hex(std::uint32_t v, int digits = 8) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, v);
    return text;
}

// How an instruction leaves it.
enum class Kind {
    Straight,     // runs on into the next instruction
    SrLoad,       // LDC to SR: stop test, then the next instruction
    Cond,         // BT, BF
    CondDelayed,  // BT/S, BF/S
    Bra,          // BRA inside the region
    Call,         // BSR, BSRF, JSR: the callee, then the return point
    Leave,        // RTS, RTE, JMP, BRAF
    Raise,        // an undefined instruction: the illegal-instruction exception
};

struct Node {
    sh2::Insn in;
    Kind kind = Kind::Straight;
    sh2::Insn slot;  // delayed branches only
};

struct Region {
    std::uint32_t start = 0;
    std::string name;
    std::uint32_t index = 0;
    bool cache = false;
    std::map<std::uint32_t, Node> nodes;
    std::set<std::uint32_t> slots;  // delay-slot addresses of the region's branches
    std::set<std::uint32_t> stubs;  // reached but left to the interpreter
    std::set<std::uint32_t> entries;
    std::set<std::uint32_t> literals;  // bytes of literals folded in (cache RAM code)
    std::set<std::uint32_t> callees;   // starts called directly
};

struct Poll {
    std::uint32_t load = 0;    // the polling read
    std::uint32_t branch = 0;  // the branch back to the head
    int size = 0;
    int cost = 0;   // one iteration, the branch taken
    int after = 0;  // cycles of the iteration after the read
};

struct Generator {
    std::vector<std::uint8_t> const* rom = nullptr;
    Options const* options = nullptr;
    std::set<std::uint32_t> starts;
    std::set<std::uint32_t> resume;
    std::map<std::uint32_t, std::set<std::uint32_t>> resume_of;  // by region start
    std::map<std::uint32_t, std::uint32_t> bind;  // shared address -> the start it is bound to
    std::set<std::uint32_t> poll_heads;
    std::set<std::uint32_t> immediates;
    std::vector<std::uint32_t> hooks;
    std::vector<Region> regions;  // by start
    std::map<std::uint32_t, std::size_t> region_by_start;
    std::set<std::uint32_t> handed_over;  // indexes of functions out of the entry table
    std::vector<std::string>* warnings = nullptr;

    [[nodiscard]] std::optional<std::uint32_t> rom_offset(std::uint32_t a) const {
        std::uint64_t offset;
        if (in_sdram(a)) {
            offset = std::uint64_t{options->sdram_base} + (a - 0x06000000u);
        } else if (in_cache(a)) {
            offset = std::uint64_t{options->cache_base} + (a - 0xC0000000u);
        } else {
            return std::nullopt;
        }
        if (offset >= rom->size()) return std::nullopt;
        return static_cast<std::uint32_t>(offset);
    }
    [[nodiscard]] std::optional<std::uint16_t> word_at(std::uint32_t a) const {
        auto const high = rom_offset(a);
        auto const low = rom_offset(a + 1);
        if (!high || !low || (a & 1u) != 0) return std::nullopt;
        return static_cast<std::uint16_t>((*rom)[*high] << 8 | (*rom)[*low]);
    }
    [[nodiscard]] std::uint32_t bytes_at(std::uint32_t a, int size) const {
        std::uint32_t v = 0;
        for (int k = 0; k < size; ++k) {
            auto const at = rom_offset(a + static_cast<std::uint32_t>(k));
            v = v << 8 | (at ? (*rom)[*at] : 0u);
        }
        return v;
    }
    [[nodiscard]] bool hooked(std::uint32_t pc) const {
        return std::binary_search(hooks.begin(), hooks.end(), pc);
    }

    void warn(std::string text) { warnings->push_back(std::move(text)); }

    // Decodes and classifies the instruction at `pc` into the region; false
    // when the interpreter must take it.
    bool add_node(Region& r, std::uint32_t pc, std::vector<std::uint32_t>& work) {
        auto const word = word_at(pc);
        bool const same_area = r.cache ? in_cache(pc) : in_sdram(pc);
        if (!word || !same_area || (options->cap != 0 && r.nodes.size() >= options->cap))
            return false;
        Node n;
        n.in = sh2::decode(pc, *word);
        // SLEEP and TRAPA are the interpreter's: the function hands over there.
        if (n.in.op == Op::Sleep || n.in.op == Op::Trapa) return false;
        bool const delayed = (n.in.flags & sh2::kDelaySlot) != 0;
        if (delayed) {
            auto const slot = word_at(pc + 2);
            if (!slot || !(r.cache ? in_cache(pc + 2) : in_sdram(pc + 2))) return false;
            n.slot = sh2::decode(pc + 2, *slot);
            r.slots.insert(pc + 2);
        }
        switch (n.in.op) {
            case Op::Invalid: n.kind = Kind::Raise; break;
            case Op::LdcSr:
            case Op::LdcLSr:
                n.kind = Kind::SrLoad;
                work.push_back(pc + 2);
                break;
            case Op::Bt:
            case Op::Bf:
                n.kind = Kind::Cond;
                work.push_back(n.in.target);
                work.push_back(pc + 2);
                break;
            case Op::BtS:
            case Op::BfS:
                n.kind = Kind::CondDelayed;
                work.push_back(n.in.target);
                work.push_back(pc + 4);
                break;
            case Op::Bra:
                n.kind = Kind::Bra;
                work.push_back(n.in.target);
                break;
            case Op::Bsr:
            case Op::Bsrf:
            case Op::Jsr:
                n.kind = Kind::Call;
                work.push_back(pc + 4);
                break;
            case Op::Rts:
            case Op::Rte:
            case Op::Jmp:
            case Op::Braf: n.kind = Kind::Leave; break;
            default:
                n.kind = Kind::Straight;
                work.push_back(pc + 2);
                break;
        }
        r.nodes.emplace(pc, n);
        return true;
    }

    void discover(Region& r, std::vector<std::uint32_t> work) {
        while (!work.empty()) {
            std::uint32_t const pc = work.back();
            work.pop_back();
            if (r.nodes.count(pc) != 0 || r.stubs.count(pc) != 0) continue;
            if (!add_node(r, pc, work)) r.stubs.insert(pc);
        }
    }

    void build_region(Region& r) {
        r.cache = in_cache(r.start);
        discover(r, {r.start});
        std::set<std::uint32_t> resumes = resume;
        if (auto const own = resume_of.find(r.start); own != resume_of.end())
            resumes.insert(own->second.begin(), own->second.end());
        // Resume points inside the region, delay slots included (a slot
        // reached that way runs alone).
        for (std::uint32_t pc : resumes) {
            if (r.nodes.count(pc) != 0) continue;
            if (r.slots.count(pc) != 0) discover(r, {pc});
        }
        std::set<std::uint32_t> want{r.start};
        for (auto const& [pc, n] : r.nodes) {
            switch (n.kind) {
                case Kind::Cond:
                    want.insert(n.in.target);
                    want.insert(pc + 2);
                    break;
                case Kind::CondDelayed:
                    want.insert(n.in.target);
                    want.insert(pc + 4);
                    break;
                case Kind::Bra: want.insert(n.in.target); break;
                case Kind::Call: want.insert(pc + 4); break;
                case Kind::SrLoad: want.insert(pc + 2); break;
                default: break;
            }
            if (resumes.count(pc) != 0) want.insert(pc);
        }
        for (std::uint32_t pc : want) {
            if (r.nodes.count(pc) != 0) r.entries.insert(pc);
        }
        if (r.cache) {
            auto note = [&r](sh2::Insn const& in) {
                int const size = in.op == Op::MovWLoadPc ? 2 : in.op == Op::MovLLoadPc ? 4 : 0;
                for (int k = 0; k < size; ++k)
                    r.literals.insert(in.target + static_cast<std::uint32_t>(k));
            };
            for (auto const& [pc, n] : r.nodes) {
                note(n.in);
                if ((n.in.flags & sh2::kDelaySlot) != 0) note(n.slot);
            }
        }
    }

    bool build() {
        for (std::uint32_t pc : starts) {
            Region r;
            r.start = pc;
            r.name = "sh2_" + hex(pc);
            build_region(r);
            if (r.nodes.count(pc) == 0) {
                // An entry the interpreter must take would be called forever.
                warn("sh2 region start " + hex(pc) + " has no translatable code");
                continue;
            }
            regions.push_back(std::move(r));
        }
        for (std::size_t i = 0; i < regions.size(); ++i) {
            regions[i].index = static_cast<std::uint32_t>(i);
            region_by_start[regions[i].start] = i;
        }
        for (Region& r : regions) {
            for (auto const& [pc, n] : r.nodes) {
                if (n.in.op == Op::Bsr && region_by_start.count(n.in.target) != 0)
                    r.callees.insert(n.in.target);
            }
        }
        for (std::uint32_t head : poll_heads) {
            bool found = false;
            for (Region const& r : regions) found = found || r.nodes.count(head) != 0;
            if (!found) warn("sh2 polling loop " + hex(head) + " lies in no region");
        }
        return true;
    }

    // The polling loop whose head is `head`, when it has the shape: straight
    // code without stores holding exactly one read of memory, then BT or BF
    // back to the head.
    [[nodiscard]] std::optional<Poll> poll_at(Region const& r, std::uint32_t head) const {
        if (poll_heads.count(head) == 0) return std::nullopt;
        Poll p;
        int reads = 0;
        int cost = 0;
        int cost_to_read = 0;
        for (std::uint32_t pc = head;; pc += 2) {
            auto const it = r.nodes.find(pc);
            if (it == r.nodes.end() || hooked(pc) ||
                (pc != head && r.entries.count(pc) != 0 && it->second.kind != Kind::Cond)) {
                return std::nullopt;
            }
            sh2::Insn const& in = it->second.in;
            if (it->second.kind == Kind::Cond) {
                if (in.target != head || reads != 1) return std::nullopt;
                p.branch = pc;
                p.cost = cost + 3;
                p.after = p.cost - cost_to_read;
                return p;
            }
            if (it->second.kind != Kind::Straight || sh2::ops::stores(in.op) || pc - head > 32) {
                return std::nullopt;
            }
            cost += in.cycles;
            int const size = read_size(in.op);
            if (size != 0) {
                ++reads;
                p.load = pc;
                p.size = size;
                cost_to_read = cost;
            } else if (reads_memory(in.op)) {
                return std::nullopt;  // a post-increment read moves on each time
            }
        }
    }

    // The width of a read from a fixed address of the loop, else 0.
    static int read_size(Op op) {
        switch (op) {
            case Op::MovBLoad:
            case Op::MovBLoadR0Disp:
            case Op::MovBLoadR0Index:
            case Op::MovBLoadGbr:
            case Op::TstB: return 1;
            case Op::MovWLoad:
            case Op::MovWLoadR0Disp:
            case Op::MovWLoadR0Index:
            case Op::MovWLoadGbr: return 2;
            case Op::MovLLoad:
            case Op::MovLLoadDisp:
            case Op::MovLLoadR0Index:
            case Op::MovLLoadGbr: return 4;
            default: return 0;
        }
    }
    static bool reads_memory(Op op) {
        switch (op) {
            case Op::MovBLoadPostinc:
            case Op::MovWLoadPostinc:
            case Op::MovLLoadPostinc:
            case Op::MacW:
            case Op::MacL:
            case Op::LdsLMach:
            case Op::LdsLMacl:
            case Op::LdsLPr:
            case Op::LdcLGbr:
            case Op::LdcLVbr: return true;
            default: return false;
        }
    }
    // The address a polling read uses, as C++ text over the held registers.
    static std::string read_address(sh2::Insn const& in) {
        std::string const m = "c.r(" + std::to_string(in.m) + ")";
        std::string const imm = "0x" + hex(static_cast<std::uint32_t>(in.imm)) + "u";
        switch (in.op) {
            case Op::MovBLoad:
            case Op::MovWLoad:
            case Op::MovLLoad: return m;
            case Op::MovBLoadR0Disp:
            case Op::MovWLoadR0Disp:
            case Op::MovLLoadDisp: return m + " + " + imm;
            case Op::MovBLoadR0Index:
            case Op::MovWLoadR0Index:
            case Op::MovLLoadR0Index: return m + " + c.r(0)";
            case Op::TstB: return "c.gbr() + c.r(0)";
            default: return "c.gbr() + " + imm;  // the GBR-relative loads
        }
    }
};

std::string insn_literal(sh2::Insn const& in) {
    std::ostringstream o;
    o << "sh2::Insn{0x" << hex(in.addr) << "u, 0x" << hex(in.raw, 4)
      << ", sh2::Op::" << kOpNames[static_cast<int>(in.op)] << ", " << unsigned{in.n} << ", "
      << unsigned{in.m} << ", " << in.imm << ", 0x" << hex(in.target) << "u, "
      << unsigned{in.cycles} << ", 0x" << hex(in.flags, 4) << "}";
    return o.str();
}

bool byte_immediate(Op op, bool& is_signed) {
    switch (op) {
        case Op::MovImm:
        case Op::AddImm:
        case Op::CmpEqImm: is_signed = true; return true;
        case Op::TstImm:
        case Op::AndImm:
        case Op::XorImm:
        case Op::OrImm:
        case Op::TstB:
        case Op::AndB:
        case Op::XorB:
        case Op::OrB: is_signed = false; return true;
        default: return false;
    }
}

// The registers of the held set (runtime/sh2_translated.h's mask bits) that
// an instruction reads or writes, and those it may write. A delay slot that
// is itself a transfer is only charged.
struct HeldRegs {
    std::uint32_t use = 0;
    std::uint32_t set = 0;
};

constexpr std::uint32_t kHeldSr = 1u << 16;
constexpr std::uint32_t kHeldGbr = 1u << 17;
constexpr std::uint32_t kHeldPr = 1u << 18;
constexpr std::uint32_t kHeldMach = 1u << 19;
constexpr std::uint32_t kHeldMacl = 1u << 20;
constexpr std::uint32_t kHeldMac = kHeldMach | kHeldMacl;

HeldRegs held_regs(sh2::Insn const& in, bool slot) {
    std::uint32_t const n = 1u << in.n;
    std::uint32_t const m = 1u << in.m;
    std::uint32_t const r0 = 1u;
    std::uint32_t const r15 = 1u << 15;
    HeldRegs h;
    auto uses = [&h](std::uint32_t bits) { h.use |= bits; };
    auto sets = [&h](std::uint32_t bits) {
        h.use |= bits;
        h.set |= bits;
    };
    if (slot && (in.flags & sh2::kBranch) != 0) return h;
    switch (in.op) {
        case Op::Bsrf:
        case Op::Jsr:
            uses(n);
            sets(kHeldPr);
            break;
        case Op::Braf:
        case Op::Jmp: uses(n); break;
        case Op::Bsr: sets(kHeldPr); break;
        case Op::Rts: uses(kHeldPr); break;
        case Op::Rte: sets(r15 | kHeldSr); break;
        case Op::Invalid:
            uses(kHeldSr);
            sets(r15);
            break;
        case Op::Bt:
        case Op::Bf:
        case Op::BtS:
        case Op::BfS: uses(kHeldSr); break;
        case Op::Bra:
        case Op::Trapa:
        case Op::Nop:
        case Op::Sleep: break;
        case Op::StcSr:
            uses(kHeldSr);
            sets(n);
            break;
        case Op::StcGbr:
            uses(kHeldGbr);
            sets(n);
            break;
        case Op::StcVbr:
        case Op::MovImm:
        case Op::MovWLoadPc:
        case Op::MovLLoadPc: sets(n); break;
        case Op::StsMach:
            uses(kHeldMach);
            sets(n);
            break;
        case Op::StsMacl:
            uses(kHeldMacl);
            sets(n);
            break;
        case Op::StsPr:
            uses(kHeldPr);
            sets(n);
            break;
        case Op::MovBStoreR0Index:
        case Op::MovWStoreR0Index:
        case Op::MovLStoreR0Index: uses(n | m | r0); break;
        case Op::MulL:
        case Op::MuluW:
        case Op::MulsW:
            uses(n | m);
            sets(kHeldMacl);
            break;
        case Op::DmuluL:
        case Op::DmulsL:
            uses(n | m);
            sets(kHeldMac);
            break;
        case Op::Clrt:
        case Op::Sett:
        case Op::Div0u: sets(kHeldSr); break;
        case Op::Clrmac: sets(kHeldMac); break;
        case Op::Movt:
            uses(kHeldSr);
            sets(n);
            break;
        case Op::MovBLoadR0Index:
        case Op::MovWLoadR0Index:
        case Op::MovLLoadR0Index:
            uses(m | r0);
            sets(n);
            break;
        case Op::MacL:
        case Op::MacW:
            uses(kHeldSr);
            sets(n | m | kHeldMac);
            break;
        case Op::MovLStoreDisp:
        case Op::MovBStore:
        case Op::MovWStore:
        case Op::MovLStore: uses(n | m); break;
        case Op::MovBStorePredec:
        case Op::MovWStorePredec:
        case Op::MovLStorePredec:
            uses(m);
            sets(n);
            break;
        case Op::Div0s:
        case Op::Tst:
        case Op::CmpStr:
        case Op::CmpEq:
        case Op::CmpHs:
        case Op::CmpGe:
        case Op::CmpHi:
        case Op::CmpGt:
            uses(n | m);
            sets(kHeldSr);
            break;
        case Op::And:
        case Op::Xor:
        case Op::Or:
        case Op::Xtrct:
        case Op::Sub:
        case Op::Add: sets(n | m); break;
        case Op::Div1:
        case Op::Subc:
        case Op::Subv:
        case Op::Addc:
        case Op::Addv:
            uses(m);
            sets(n | kHeldSr);
            break;
        case Op::Shll:
        case Op::Dt:
        case Op::Shal:
        case Op::Shlr:
        case Op::Shar:
        case Op::Rotl:
        case Op::Rotcl:
        case Op::Rotr:
        case Op::Rotcr: sets(n | kHeldSr); break;
        case Op::CmpPz:
        case Op::CmpPl:
            uses(n);
            sets(kHeldSr);
            break;
        case Op::StsLMach:
            uses(kHeldMach);
            sets(n);
            break;
        case Op::StsLMacl:
            uses(kHeldMacl);
            sets(n);
            break;
        case Op::StsLPr:
            uses(kHeldPr);
            sets(n);
            break;
        case Op::StcLSr:
            uses(kHeldSr);
            sets(n);
            break;
        case Op::StcLGbr:
            uses(kHeldGbr);
            sets(n);
            break;
        case Op::StcLVbr:
        case Op::LdcLVbr:
        case Op::Shll2:
        case Op::Shll8:
        case Op::Shll16:
        case Op::Shlr2:
        case Op::Shlr8:
        case Op::Shlr16:
        case Op::AddImm: sets(n); break;
        case Op::LdsLMach: sets(n | kHeldMach); break;
        case Op::LdsLMacl: sets(n | kHeldMacl); break;
        case Op::LdsLPr: sets(n | kHeldPr); break;
        case Op::LdcLSr: sets(n | kHeldSr); break;
        case Op::LdcLGbr: sets(n | kHeldGbr); break;
        case Op::LdsMach:
            uses(n);
            sets(kHeldMach);
            break;
        case Op::LdsMacl:
            uses(n);
            sets(kHeldMacl);
            break;
        case Op::LdsPr:
            uses(n);
            sets(kHeldPr);
            break;
        case Op::TasB:
            uses(n);
            sets(kHeldSr);
            break;
        case Op::LdcSr:
            uses(n);
            sets(kHeldSr);
            break;
        case Op::LdcGbr:
            uses(n);
            sets(kHeldGbr);
            break;
        case Op::LdcVbr: uses(n); break;
        case Op::MovLLoadDisp:
        case Op::MovBLoad:
        case Op::MovWLoad:
        case Op::MovLLoad:
        case Op::Mov:
        case Op::Not:
        case Op::SwapB:
        case Op::SwapW:
        case Op::Neg:
        case Op::ExtuB:
        case Op::ExtuW:
        case Op::ExtsB:
        case Op::ExtsW:
            uses(m);
            sets(n);
            break;
        case Op::MovBLoadPostinc:
        case Op::MovWLoadPostinc:
        case Op::MovLLoadPostinc: sets(n | m); break;
        case Op::Negc:
            uses(m);
            sets(n | kHeldSr);
            break;
        case Op::MovBStoreR0Disp:
        case Op::MovWStoreR0Disp: uses(n | r0); break;
        case Op::MovBLoadR0Disp:
        case Op::MovWLoadR0Disp:
            uses(m);
            sets(r0);
            break;
        case Op::CmpEqImm:
        case Op::TstImm:
            uses(r0);
            sets(kHeldSr);
            break;
        case Op::MovBStoreGbr:
        case Op::MovWStoreGbr:
        case Op::MovLStoreGbr:
        case Op::AndB:
        case Op::XorB:
        case Op::OrB: uses(kHeldGbr | r0); break;
        case Op::MovBLoadGbr:
        case Op::MovWLoadGbr:
        case Op::MovLLoadGbr:
            uses(kHeldGbr);
            sets(r0);
            break;
        case Op::TstB:
            uses(kHeldGbr | r0);
            sets(kHeldSr);
            break;
        case Op::Mova: sets(r0); break;
        case Op::AndImm:
        case Op::XorImm:
        case Op::OrImm: sets(r0); break;
    }
    return h;
}

// Whether an operation goes to the bus (and so may reach a callback, which
// sees the budget).
[[nodiscard]] bool bus_access(Op op) {
    return sh2::ops::stores(op) || Generator::read_size(op) != 0 || Generator::reads_memory(op) ||
           op == Op::LdcLSr || op == Op::Rte;
}

// One function's text. Labels are placed only where something jumps. The
// guest registers live in the held view `c` (runtime/sh2_translated.h); `s`
// is the record, for what is never held. Cycle charges of instructions that
// reach nothing outside the function are gathered and paid at the next point
// that can see the budget: a bus access, hook, stop test, jump or join.
struct Emitter {
    Generator const& g;
    Region const& r;
    std::set<std::uint32_t> const& joins;  // every place a label may stand
    std::ostringstream body;
    std::set<std::uint32_t> refs;
    bool uses_counter = false;
    bool uses_result = false;
    bool uses_poll = false;
    int pending = 0;  // cycles charged but not yet taken from the budget

    std::string go(std::uint32_t pc) {
        refs.insert(pc);
        return "goto L" + hex(pc) + ";";
    }
    std::string changed() {
        uses_counter = true;
        return "(c.code_changed(" + std::to_string(r.index) + ", cw0))";
    }
    static std::string reg(unsigned n) { return "c.r(" + std::to_string(n) + ")"; }
    static std::string stop_test() { return "if (!sh2::ops::may_go_on(c)) return c.leave(0);"; }
    void pay(char const* indent = "    ") {
        if (pending != 0) body << indent << "c.budget() -= " << pending << ";\n";
        pending = 0;
    }
    // The cost of an instruction, taken before it when it reaches the bus.
    void charge(sh2::Insn const& in, char const* indent = "    ") {
        pending += in.cycles;
        if (bus_access(in.op)) pay(indent);
    }

    // The operation itself, with its literal or rewritten immediate.
    void perform(sh2::Insn const& in) {
        std::string const k = insn_literal(in);
        std::string const n = reg(in.n);
        if (in.op == Op::MovWLoadPc || in.op == Op::MovLLoadPc) {
            int const size = in.op == Op::MovWLoadPc ? 2 : 4;
            if (r.cache) {
                // Cache-RAM code folds its literals: they are in its code ranges.
                std::uint32_t v = g.bytes_at(in.target, size);
                if (size == 2) v = static_cast<std::uint32_t>(static_cast<std::int16_t>(v));
                body << "    " << n << " = 0x" << hex(v) << "u;\n";
            } else if (size == 2) {
                body << "    " << n
                     << " = static_cast<std::uint32_t>(static_cast<std::int16_t>("
                        "recomp::sh2_code16(s, 0x"
                     << hex(in.target) << "u)));\n";
            } else {
                body << "    " << n << " = recomp::sh2_code32(s, 0x" << hex(in.target) << "u);\n";
            }
            return;
        }
        bool is_signed = false;
        if (g.immediates.count(in.addr + 1) != 0 && byte_immediate(in.op, is_signed)) {
            body << "    {\n        sh2::Insn in = " << k
                 << ";\n        std::uint8_t const b = recomp::sh2_code_byte(s, 0x"
                 << hex(in.addr + 1)
                 << "u);\n        in.imm = " << (is_signed ? "static_cast<std::int8_t>(b)" : "b")
                 << ";\n"
                 << "        sh2::ops::perform<sh2::Op::" << kOpNames[static_cast<int>(in.op)]
                 << ">(c, in);\n    }\n";
            return;
        }
        body << "    sh2::ops::perform<sh2::Op::" << kOpNames[static_cast<int>(in.op)] << ">(c, "
             << k << ");\n";
    }

    // A delay slot: charged, and run unless it is itself a transfer, which
    // the interpreter only charges.
    void slot(Node const& n) {
        bool const runs = (n.slot.flags & sh2::kBranch) == 0;
        pending += n.slot.cycles;
        if (runs && bus_access(n.slot.op)) pay();
        if (runs) perform(n.slot);
    }
    [[nodiscard]] bool slot_stores(Node const& n) const {
        return !r.cache && (n.slot.flags & sh2::kBranch) == 0 && sh2::ops::stores(n.slot.op);
    }

    void node(std::uint32_t pc, Node const& n, std::optional<std::uint32_t> following) {
        std::uint32_t const next = pc + 2;
        if (g.hooked(pc)) {
            pay();
            body << "    if (s->hook != nullptr) {\n        c.before_call();\n        s->hook(s, 0x"
                 << hex(pc) << "u);\n        c.after_outside();\n    }\n";
        }
        // A counted delay loop: DT Rn, then BF back to it.
        if (n.in.op == Op::Dt && !g.hooked(pc + 2)) {
            auto const b = r.nodes.find(pc + 2);
            if (b != r.nodes.end() && b->second.in.op == Op::Bf && b->second.in.target == pc) {
                pay();
                body << "    if (recomp::sh2_delay_skip(c, " << unsigned{n.in.n}
                     << ")) {\n        c.pc = 0x" << hex(pc)
                     << "u;\n        return c.leave(0);\n    }\n";
            }
        }
        std::optional<std::uint32_t> falls;
        switch (n.kind) {
            case Kind::Straight: {
                charge(n.in);
                // The polling read notes its address before it runs.
                if (poll_read(pc))
                    body << "    poll_a = " << Generator::read_address(n.in) << ";\n";
                perform(n.in);
                if (!r.cache && sh2::ops::stores(n.in.op) && r.nodes.count(next) != 0) {
                    body << "    if " << changed() << " {\n        c.pc = 0x" << hex(next)
                         << "u;\n        c.exact();\n        sh2::interp_block(s);\n        return "
                            "1;\n    }\n";
                }
                falls = next;
                break;
            }
            case Kind::SrLoad:
                charge(n.in);
                perform(n.in);
                pay();
                body << "    c.pc = 0x" << hex(next) << "u;\n    " << stop_test() << "\n";
                falls = next;
                break;
            case Kind::Raise:
                charge(n.in);
                pay();
                body << "    c.pc = sh2::ops::enter_exception(c, 0x" << hex(pc)
                     << "u, c.vbr() + 16);\n    return c.leave(sh2::ops::may_go_on(c) ? 1 : 0);\n";
                break;
            case Kind::Cond: {
                bool const want = n.in.op == Op::Bt;
                std::uint32_t const target = n.in.target;
                int const taken_cost = pending + (target == next ? 1 : 3);
                int const untaken_cost = pending + 1;
                pending = 0;
                body << "    if (sh2::t_bit(c) " << (want ? "!=" : "==") << " 0) {\n"
                     << "        c.budget() -= " << taken_cost << ";\n        c.pc = 0x"
                     << hex(target) << "u;\n        " << stop_test() << "\n";
                if (target == pc && !g.hooked(pc)) {
                    body
                        << "        recomp::sh2_spin(c.budget(), 3);\n        return c.leave(0);\n";
                } else {
                    emit_poll_back(pc, target);
                    body << "        " << go(target) << "\n";
                }
                body << "    }\n    c.budget() -= " << untaken_cost << ";\n    c.pc = 0x"
                     << hex(next) << "u;\n    " << stop_test() << "\n    " << go(next) << "\n";
                break;
            }
            case Kind::CondDelayed: {
                bool const want = n.in.op == Op::BtS;
                std::uint32_t const target = n.in.target;
                std::uint32_t const after = pc + 4;
                body << "    {\n        bool const taken = sh2::t_bit(c) " << (want ? "!=" : "==")
                     << " 0;\n";
                if (target == after) {
                    body << "        (void)taken;\n        c.budget() -= " << pending + 1 << ";\n";
                } else {
                    body << "        c.budget() -= taken ? " << pending + 2 << " : " << pending + 1
                         << ";\n";
                }
                pending = 0;
                slot(n);
                pay();
                body << "        c.pc = taken ? 0x" << hex(target) << "u : 0x" << hex(after)
                     << "u;\n    }\n    " << stop_test() << "\n";
                if (slot_stores(n)) body << "    if " << changed() << " return c.leave(1);\n";
                refs.insert(target);
                refs.insert(after);
                body << "    if (c.pc == 0x" << hex(target) << "u) goto L" << hex(target)
                     << ";\n    goto L" << hex(after) << ";\n";
                break;
            }
            case Kind::Bra: {
                std::uint32_t const target = n.in.target;
                pending += n.in.cycles;
                slot(n);
                pay();
                body << "    c.pc = 0x" << hex(target) << "u;\n    " << stop_test() << "\n";
                if (slot_stores(n)) body << "    if " << changed() << " return c.leave(1);\n";
                if (target == pc && n.slot.op == Op::Nop && !g.hooked(pc)) {
                    body << "    recomp::sh2_spin(c.budget(), " << n.in.cycles + n.slot.cycles
                         << ");\n    return c.leave(0);\n";
                } else {
                    body << "    " << go(target) << "\n";
                }
                break;
            }
            case Kind::Call: {
                std::uint32_t const ret = pc + 4;
                std::string target;
                if (n.in.op == Op::Bsr) target = "0x" + hex(n.in.target) + "u";
                if (n.in.op == Op::Bsrf) target = "0x" + hex(pc + 4) + "u + " + reg(n.in.n);
                if (n.in.op == Op::Jsr) target = reg(n.in.n);
                body << "    {\n        std::uint32_t const target = " << target
                     << ";\n        c.pr() = 0x" << hex(ret) << "u;\n";
                pending += n.in.cycles;
                slot(n);
                pay();
                body << "        c.pc = target;\n    }\n    " << stop_test() << "\n";
                if (slot_stores(n)) body << "    if " << changed() << " return c.leave(1);\n";
                uses_result = true;
                auto const callee = n.in.op == Op::Bsr ? g.region_by_start.find(n.in.target)
                                                       : g.region_by_start.end();
                // The record is exact from here until the callee is back.
                body << "    c.before_callee();\n";
                if (callee != g.region_by_start.end()) {
                    body << "    {\n        static std::uint32_t fi_ = 0;\n"
                         << "        if (!recomp::sh2_callee_valid(s, &fi_)) return 1;\n    }\n"
                         << "    if (recomp::g_depth >= recomp::kMaxDepth) return 1;\n"
                         << "    ++recomp::g_depth;\n    result = "
                         << g.regions[callee->second].name << "(s);\n    --recomp::g_depth;\n";
                } else {
                    body << "    result = recomp::sh2_call_dynamic(s);\n";
                }
                body << "    c.after_callee();\n";
                body << "    if (result == 0 || c.pc != 0x" << hex(ret) << "u) return result;\n";
                if (!r.cache) body << "    if " << changed() << " return 1;\n";
                falls = ret;
                break;
            }
            case Kind::Leave: {
                std::string target;
                switch (n.in.op) {
                    case Op::Rts: target = "c.pr()"; break;
                    case Op::Rte: target = "sh2::ops::rte_pop(c)"; break;
                    case Op::Jmp: target = reg(n.in.n); break;
                    default: target = "0x" + hex(pc + 4) + "u + " + reg(n.in.n); break;
                }
                // The cost is paid before RTE's pops read the stack.
                body << "    {\n";
                charge(n.in);
                body << "        std::uint32_t const target = " << target << ";\n";
                slot(n);
                pay();
                body << "        c.pc = target;\n    }\n    return c.leave(sh2::ops::may_go_on(c) "
                        "? 1 "
                        ": 0);\n";
                break;
            }
        }
        if (falls) {
            // Charges run on into the next instruction unless something may
            // jump in there.
            bool const runs_on = following && *following == *falls;
            if (!runs_on || joins.count(*falls) != 0) pay();
            if (!runs_on) body << "    " << go(*falls) << "\n";
        }
    }

    [[nodiscard]] bool poll_read(std::uint32_t pc) const {
        for (std::uint32_t head : g.poll_heads) {
            if (head > pc || pc - head > 32) continue;
            auto const p = g.poll_at(r, head);
            if (p && p->load == pc) return true;
        }
        return false;
    }

    // The branch back of a polling loop, taken and past its stop test.
    void emit_poll_back(std::uint32_t pc, std::uint32_t head) {
        auto const p = g.poll_at(r, head);
        if (!p || p->branch != pc) return;
        uses_poll = true;
        body << "        if (recomp::g_idle_skip && recomp::sh2_poll_skip(c, poll_a, " << p->size
             << ", " << p->cost << ", " << p->after << ")) return c.leave(0);\n";
    }
};

// Every place of a region that something may jump to: its entries, the
// targets and fall-throughs of its branches, and its stubs.
std::set<std::uint32_t> join_points(Region const& r) {
    std::set<std::uint32_t> joins(r.entries.begin(), r.entries.end());
    joins.insert(r.stubs.begin(), r.stubs.end());
    for (auto const& [pc, n] : r.nodes) {
        switch (n.kind) {
            case Kind::Cond:
                joins.insert(n.in.target);
                joins.insert(pc + 2);
                break;
            case Kind::CondDelayed:
                joins.insert(n.in.target);
                joins.insert(pc + 4);
                break;
            case Kind::Bra: joins.insert(n.in.target); break;
            default: break;
        }
    }
    return joins;
}

void emit_function(Generator const& g, Region const& r, std::ostream& o) {
    std::set<std::uint32_t> const joins = join_points(r);
    Emitter e{g, r, joins, {}, {}, false, false, false, 0};
    for (std::uint32_t pc : r.entries) e.refs.insert(pc);
    std::map<std::uint32_t, std::string> blocks;
    // SR is always held: the stop test reads its mask.
    HeldRegs held{kHeldSr, 0};
    for (auto it = r.nodes.begin(); it != r.nodes.end(); ++it) {
        auto const following = std::next(it);
        e.body.str("");
        e.node(it->first, it->second,
               following == r.nodes.end() ? std::nullopt : std::optional{following->first});
        blocks[it->first] = e.body.str();
        Node const& n = it->second;
        for (HeldRegs const h :
             {held_regs(n.in, false),
              (n.in.flags & sh2::kDelaySlot) != 0 ? held_regs(n.slot, true) : HeldRegs{}}) {
            held.use |= h.use;
            held.set |= h.set;
        }
    }
    o << "int " << r.name << "(sh2::State* s) {\n";
    if (e.uses_counter) {
        o << "    std::uint32_t const cw0 = s->code_writes != nullptr ? s->code_writes[" << r.index
          << "] : 0;\n";
    }
    o << "    recomp::Sh2Held<0x" << hex(held.use, 6) << "u, 0x" << hex(held.set, 6)
      << "u> c(s);\n";
    if (e.uses_result) o << "    int result = 0;\n";
    if (e.uses_poll) o << "    std::uint32_t poll_a = 0;\n";
    o << "    switch (s->pc) {\n";
    for (std::uint32_t pc : r.entries)
        o << "        case 0x" << hex(pc) << "u: goto L" << hex(pc) << ";\n";
    o << "        default: return 1;\n    }\n";
    for (auto const& [pc, text] : blocks) {
        if (e.refs.count(pc) != 0) o << "L" << hex(pc) << ":\n";
        o << text;
    }
    // Places the function reaches but leaves to the interpreter.
    for (std::uint32_t pc : r.stubs) {
        if (e.refs.count(pc) == 0) continue;
        o << "L" << hex(pc) << ":\n    c.pc = 0x" << hex(pc) << "u;\n    return c.leave(1);\n";
    }
    o << "}\n\n";
}

}  // namespace

bool read_coverage(std::string const& path, std::set<std::uint32_t>& out, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::string line;
    if (!std::getline(in, line) || line.rfind("# quarvel coverage v2", 0) != 0) {
        if (error) *error = path + " is not a coverage file of version 2";
        return false;
    }
    int number = 1;
    while (std::getline(in, line)) {
        ++number;
        std::istringstream fields(strip(line));
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        if (f.empty()) continue;
        std::uint32_t pc = 0;
        if (f.size() < 3 || !parse_hex(f[1], pc)) {
            if (error) *error = path + ":" + std::to_string(number) + ": expected cpu, pc and bank";
            return false;
        }
        if (f[0] == "1" || f[0] == "2") out.insert(pc);
    }
    return true;
}

namespace {

std::string unit_name(std::size_t index) {
    char text[48];
    std::snprintf(text, sizeof text, "recomp_sh2_%03zu", index);
    return text;
}

// Within a unit, each function after the unit's functions it calls, always
// the lowest ready start first; a call cycle takes the lowest start left.
std::vector<std::size_t> unit_order(Generator const& g, std::size_t first, std::size_t last) {
    std::vector<std::size_t> order;
    std::set<std::size_t> left;
    for (std::size_t i = first; i < last; ++i) left.insert(i);
    while (!left.empty()) {
        std::size_t pick = *left.begin();
        for (std::size_t i : left) {
            bool ready = true;
            for (std::uint32_t callee : g.regions[i].callees) {
                std::size_t const c = g.region_by_start.at(callee);
                if (c != i && left.count(c) != 0) ready = false;
            }
            if (ready) {
                pick = i;
                break;
            }
        }
        order.push_back(pick);
        left.erase(pick);
    }
    return order;
}

// The table rows: each function's code ranges, and which function each entry
// address is bound to.
struct Layout {
    struct Rows {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };
    std::vector<recomp::Sh2Range> ranges;
    std::vector<Rows> rows;                        // by function index
    std::map<std::uint32_t, std::size_t> entries;  // address -> function index
};

Layout lay_out(Generator const& g) {
    Layout layout;
    std::vector<recomp::Sh2Range>& ranges = layout.ranges;
    std::vector<Layout::Rows>& rows = layout.rows;
    rows.resize(g.regions.size());
    // Ranges: maximal runs of code bytes, without rewritten immediates; cache
    // RAM code includes the literals it folds in.
    for (Region const& r : g.regions) {
        std::set<std::uint32_t> bytes;
        for (auto const& [pc, n] : r.nodes) {
            bytes.insert(pc);
            bytes.insert(pc + 1);
        }
        for (std::uint32_t pc : r.slots) {
            bytes.insert(pc);
            bytes.insert(pc + 1);
        }
        if (r.cache) bytes.insert(r.literals.begin(), r.literals.end());
        for (std::uint32_t b : g.immediates) bytes.erase(b);
        rows[r.index].first = static_cast<std::uint32_t>(ranges.size());
        for (auto it = bytes.begin(); it != bytes.end();) {
            std::uint32_t const start = *it;
            std::uint32_t end = start;
            while (it != bytes.end() && *it == end) {
                ++end;
                ++it;
            }
            ranges.push_back({start, end - start, *g.rom_offset(start)});
        }
        rows[r.index].count = static_cast<std::uint32_t>(ranges.size()) - rows[r.index].first;
    }
    // Entries: a start names its own function; another shared address the
    // function the lists bind it to, else the lowest function that has it.
    // A function handed over to the interpreter names no entry.
    std::map<std::uint32_t, std::size_t>& entries = layout.entries;
    for (Region const& r : g.regions) {
        if (g.handed_over.count(r.index) == 0) entries[r.start] = r.index;
    }
    for (Region const& r : g.regions) {
        if (g.handed_over.count(r.index) != 0) continue;
        for (std::uint32_t pc : r.entries) entries.emplace(pc, r.index);
    }
    for (auto const& [pc, start] : g.bind) {
        auto const to = g.region_by_start.find(start);
        if (to != g.region_by_start.end() &&
            g.handed_over.count(g.regions[to->second].index) != 0) {
            continue;
        }
        // A start always names its own function.
        if (g.region_by_start.count(pc) != 0 && pc != start) {
            g.warnings->push_back("sh2 entry " + hex(pc) + " starts its own function and is not " +
                                  "bound to " + hex(start));
            continue;
        }
        if (to == g.region_by_start.end() || g.regions[to->second].entries.count(pc) == 0) {
            g.warnings->push_back("sh2 entry " + hex(pc) + " cannot be bound to " + hex(start) +
                                  ", which has no such entry");
            continue;
        }
        entries[pc] = to->second;
    }
    return layout;
}

// What was made of each region, in the lists' shape, for the check.
translate_lists::Sh2Lists summarize(Generator const& g, Layout const& layout) {
    translate_lists::Sh2Lists made;
    made.sdram_base = g.options->sdram_base;
    made.cache_base = g.options->cache_base;
    made.immediates.assign(g.immediates.begin(), g.immediates.end());
    for (Region const& r : g.regions) {
        translate_lists::Sh2Function f;
        f.start = r.start;
        f.index = r.index;
        f.entries.assign(r.entries.begin(), r.entries.end());
        for (auto const& [pc, index] : layout.entries) {
            if (index == r.index) f.bound.push_back(pc);
        }
        Layout::Rows const rows = layout.rows[r.index];
        for (std::uint32_t i = rows.first; i < rows.first + rows.count; ++i) {
            recomp::Sh2Range const& range = layout.ranges[i];
            f.ranges.push_back({range.address, range.length, range.rom_offset});
        }
        std::map<std::uint32_t, std::set<std::uint32_t>> calls;
        for (auto const& [pc, n] : r.nodes) {
            bool const direct =
                n.kind == Kind::Call && n.in.op == Op::Bsr && g.region_by_start.count(n.in.target);
            if (direct) calls[n.in.target].insert(pc + 4);
            bool const through_register = n.in.op == Op::Jsr || n.in.op == Op::Bsrf ||
                                          n.in.op == Op::Jmp || n.in.op == Op::Braf;
            if (through_register || (n.in.op == Op::Bsr && !direct)) f.computed.push_back(pc);
            // The loop shapes the emitter shortens.
            if (n.in.op == Op::Dt && !g.hooked(pc + 2)) {
                auto const b = r.nodes.find(pc + 2);
                if (b != r.nodes.end() && b->second.in.op == Op::Bf && b->second.in.target == pc)
                    f.delays.push_back(pc);
            }
            bool const self = n.in.target == pc && !g.hooked(pc);
            if ((n.kind == Kind::Cond && self) ||
                (n.kind == Kind::Bra && self && n.slot.op == Op::Nop)) {
                f.spins.push_back(pc);
            }
            if (g.hooked(pc)) f.hooks.push_back(pc);
            // As the emitter: a store followed by more of the function's code.
            if (!r.cache && n.kind == Kind::Straight && sh2::ops::stores(n.in.op) &&
                r.nodes.count(pc + 2) != 0) {
                f.fallbacks.push_back(pc + 2);
            }
            if (auto const p = g.poll_at(r, pc); p) f.polls.push_back({pc, p->cost, p->size});
        }
        for (auto const& [callee, returns] : calls)
            f.calls.push_back({callee, std::vector<std::uint32_t>(returns.begin(), returns.end())});
        made.functions.push_back(std::move(f));
    }
    return made;
}

// Reads the inputs that the lists give into the generator.
bool take_lists(std::string const& dir, Generator& g, Options& options, std::string* error) {
    translate_lists::Sh2Lists lists;
    if (!translate_lists::read_sh2_functions(dir + "/sh2_functions.txt", lists, error) ||
        !translate_lists::read_sh2_immediates(dir + "/sh2_immediates.txt", lists, error)) {
        return false;
    }
    options.sdram_base = lists.sdram_base;
    options.cache_base = lists.cache_base;
    g.immediates.insert(lists.immediates.begin(), lists.immediates.end());
    for (translate_lists::Sh2Function const& f : lists.functions) {
        g.starts.insert(f.start);
        // Every listed entry is a resume point of its own region only; the
        // stop points among them the rules give anyway.
        g.resume_of[f.start].insert(f.entries.begin(), f.entries.end());
        for (std::uint32_t pc : f.bound) {
            if (pc == f.start) continue;
            auto const [it, fresh] = g.bind.emplace(pc, f.start);
            if (!fresh) {
                if (error) {
                    *error = dir + "/sh2_functions.txt binds " + hex(pc) + " to both " +
                             hex(it->second) + " and " + hex(f.start);
                }
                return false;
            }
        }
        // A loop the descriptions also call none is still shortened as the
        // others are; the check takes either.
        for (auto const* polls : {&f.polls, &f.optional_polls}) {
            for (translate_lists::Sh2Poll const& p : *polls) g.poll_heads.insert(p.head);
        }
    }
    return true;
}

// Every region that holds the instruction at `pc` leaves it to the
// interpreter and leaves the entry table; the count of regions changed.
std::size_t hand_over(Generator& g, std::uint32_t pc) {
    std::size_t changed = 0;
    for (Region& r : g.regions) {
        auto const node = r.nodes.find(pc);
        if (node == r.nodes.end()) continue;
        r.nodes.erase(node);
        r.stubs.insert(pc);
        g.handed_over.insert(r.index);
        ++changed;
    }
    return changed;
}

// Compares what was made with the lists in `dir`: every difference, and the
// start of the function each names, in the same order.
bool sh2_differences(Generator const& g, Layout const& layout, std::string const& dir,
                     std::vector<std::string>& differences, std::vector<std::uint32_t>& starts,
                     std::string* error) {
    translate_lists::Sh2Lists expected;
    if (!translate_lists::read_sh2_functions(dir + "/sh2_functions.txt", expected, error))
        return false;
    differences = translate_lists::check_sh2(expected, summarize(g, layout), &starts);
    return true;
}

// The check's report: every difference, then the functions handed over.
bool write_sh2_report(Generator const& g, std::string const& dir, std::string const& out,
                      std::vector<std::string> const& differences, std::string* error) {
    std::string report = "# sh2 functions checked against " + dir +
                         "/sh2_functions.txt: " + std::to_string(differences.size()) +
                         " differences\n";
    for (std::string const& d : differences) report += d + "\n";
    if (!g.handed_over.empty()) {
        report += "# " + std::to_string(g.handed_over.size()) +
                  " functions hand over to the interpreter at their starts:\n";
        for (Region const& r : g.regions) {
            if (g.handed_over.count(r.index) != 0) report += "handover " + hex(r.start) + "\n";
        }
    }
    return write_file(out + "/sh2_check.txt", report, error);
}

// The check of what was made: strict, any difference fails; degrading, each
// function a difference names hands over at its start and the layout is
// made again without it.
bool check(Generator& g, Layout& layout, Options const& options, std::string const& out,
           std::vector<std::string>& warnings, std::string* error) {
    std::vector<std::string> differences;
    std::vector<std::uint32_t> starts;
    if (!sh2_differences(g, layout, options.check_dir, differences, starts, error)) return false;
    if (options.degrade) {
        for (std::uint32_t start : starts) (void)hand_over(g, start);
        if (!g.handed_over.empty()) layout = lay_out(g);
    }
    if (!write_sh2_report(g, options.check_dir, out, differences, error)) return false;
    if (differences.empty()) return true;
    constexpr std::size_t kShown = 10;
    for (std::size_t i = 0; i < differences.size() && i < kShown; ++i)
        warnings.push_back(differences[i]);
    if (options.degrade) {
        std::printf(
            "quarvel-translate: %zu differences from the sh2 lists: %zu SH-2 functions hand over "
            "to the interpreter there (report: %s/sh2_check.txt)\n",
            differences.size(), g.handed_over.size(), options.report_dir.c_str());
        return true;
    }
    if (error) {
        *error = std::to_string(differences.size()) +
                 " differences from the sh2 lists, listed in " + out + "/sh2_check.txt";
    }
    return false;
}

bool write_output(Generator const& g, Layout const& layout, std::string const& dir,
                  std::string const& ns, std::string const& sha1, ProgramRows* program,
                  std::string* error) {
    std::size_t units = (g.regions.size() + kFunctionsPerUnit - 1) / kFunctionsPerUnit;
    if (g.options->units != 0) {
        if (units > g.options->units) {
            if (error)
                *error = std::to_string(g.regions.size()) + " sh2 functions need " +
                         std::to_string(units) + " units, the build expects " +
                         std::to_string(g.options->units);
            return false;
        }
        units = g.options->units;
    }
    std::ostringstream header;
    header << "#pragma once\n// Generated by quarvel-translate; do not edit.\n"
           << "#include \"runtime/recomp_dispatch.h\"\n\nnamespace " << ns << " {\n\n";
    for (Region const& r : g.regions) header << "int " << r.name << "(sh2::State* s);\n";
    if (program == nullptr) {
        header << "\nextern recomp::Sh2Entry const g_sh2_entries[];\n"
               << "extern std::uint64_t const g_sh2_entry_count;\n"
               << "extern recomp::Sh2Range const g_sh2_ranges[];\n"
               << "extern std::uint64_t const g_sh2_range_count;\n"
               << "extern recomp::RomCodeRange const g_sh2_rom_code[];\n"
               << "extern std::uint64_t const g_sh2_rom_code_count;\n";
    }
    header << "inline constexpr std::size_t kSh2FunctionCount = " << g.regions.size() << ";\n"
           << "inline constexpr std::size_t kSh2UnitCount = " << units << ";\n";
    if (program == nullptr) {
        header << "// The tables as the dispatch takes them.\n"
               << "[[nodiscard]] quarvel::RecompTables sh2_tables();\n";
    }
    header << "\n}  // namespace " << ns << "\n";
    if (!write_file(dir + "/recomp_sh2.h", header.str(), error)) return false;

    for (std::size_t u = 0; u < units; ++u) {
        std::ostringstream o;
        o << "// Generated by quarvel-translate; do not edit.\n#include <cstdint>\n\n"
          << "#include \"recomp_sh2.h\"\n#include \"runtime/sh2.h\"\n"
          << "#include \"runtime/sh2_ops.h\"\n#include \"runtime/sh2_translated.h\"\n\n"
          << "namespace " << ns << " {\n\n";
        std::size_t const first = std::min(g.regions.size(), u * kFunctionsPerUnit);
        std::size_t const last = std::min(g.regions.size(), (u + 1) * kFunctionsPerUnit);
        for (std::size_t i : unit_order(g, first, last)) emit_function(g, g.regions[i], o);
        o << "}  // namespace " << ns << "\n";
        if (!write_file(dir + "/" + unit_name(u) + ".cpp", o.str(), error)) return false;
        double const seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - g.options->started)
                .count();
        std::printf(
            "quarvel-translate: SH-2 unit %zu of %zu written (%zu functions, %zu of %zu in all, "
            "%.1f s)\n",
            u + 1, units, last - first, last, g.regions.size(), seconds);
        std::fflush(stdout);
    }

    std::vector<recomp::Sh2Range> const& ranges = layout.ranges;
    std::vector<Layout::Rows> const& rows = layout.rows;
    std::map<std::uint32_t, std::size_t> const& entries = layout.entries;
    std::ostringstream entry_rows;
    for (auto const& [pc, index] : entries) {
        Region const& r = g.regions[index];
        entry_rows << "    {0x" << hex(pc) << "u, " << r.name << ", " << rows[index].first << ", "
                   << rows[index].count << ", " << index << "},\n";
    }
    std::ostringstream range_rows;
    for (recomp::Sh2Range const& range : ranges) {
        range_rows << "    {0x" << hex(range.address) << "u, 0x" << hex(range.length) << "u, 0x"
                   << hex(range.rom_offset) << "u},\n";
    }
    if (program != nullptr) {
        program->entries = entry_rows.str();
        program->ranges = range_rows.str();
        program->entry_count = entries.size();
        program->range_count = ranges.size();
        program->function_count = g.regions.size();
        return true;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> code;
    for (recomp::Sh2Range const& range : ranges)
        code.emplace_back(range.rom_offset, range.rom_offset + range.length);
    std::sort(code.begin(), code.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> merged;
    for (auto const& c : code) {
        if (!merged.empty() && c.first <= merged.back().second) {
            merged.back().second = std::max(merged.back().second, c.second);
        } else {
            merged.push_back(c);
        }
    }
    std::ostringstream t;
    t << "// Generated by quarvel-translate; do not edit.\n#include \"recomp_sh2.h\"\n\n"
      << "namespace " << ns << " {\n\nrecomp::Sh2Entry const g_sh2_entries[] = {\n"
      << entry_rows.str();
    t << "    {0xFFFFFFFFu, nullptr, 0, 0, 0},\n};\nstd::uint64_t const g_sh2_entry_count = "
      << entries.size() << ";\n\nrecomp::Sh2Range const g_sh2_ranges[] = {\n"
      << range_rows.str();
    t << "    {0, 0, 0},\n};\nstd::uint64_t const g_sh2_range_count = " << ranges.size()
      << ";\n\nrecomp::RomCodeRange const g_sh2_rom_code[] = {\n";
    for (auto const& [start, end] : merged)
        t << "    {1, 0x" << hex(start) << "u, 0x" << hex(end - start) << "u},\n";
    t << "    {1, 0, 0},\n};\nstd::uint64_t const g_sh2_rom_code_count = " << merged.size()
      << ";\n\nquarvel::RecompTables sh2_tables() {\n    quarvel::RecompTables t;\n"
      << "    t.sh2_entries = {g_sh2_entries, g_sh2_entry_count};\n"
      << "    t.sh2_function_count = kSh2FunctionCount;\n"
      << "    t.sh2_ranges = {g_sh2_ranges, g_sh2_range_count};\n"
      << "    t.rom_code = {g_sh2_rom_code, g_sh2_rom_code_count};\n"
      << "    t.rom_sha1 = \"" << sha1 << "\";\n    return t;\n}\n\n}  // namespace " << ns << "\n";
    return write_file(dir + "/recomp_tables_sh2.cpp", t.str(), error);
}

}  // namespace

bool take_option(std::string const& name, std::string const& value, Options& options, bool& known,
                 std::string* error) {
    known = true;
    auto number = [&](std::uint32_t& out, int base) {
        char* end = nullptr;
        unsigned long const v = std::strtoul(value.c_str(), &end, base);
        if (value.empty() || end == nullptr || *end != '\0' || v > 0xFFFFFFFFul) {
            if (error) *error = name + " expects a number, not \"" + value + "\"";
            return false;
        }
        out = static_cast<std::uint32_t>(v);
        return true;
    };
    std::uint32_t v = 0;
    if (name == "--sh2-starts") {
        options.starts_path = value;
    } else if (name == "--sh2-coverage") {
        options.coverage_path = value;
    } else if (name == "--sh2-resume") {
        options.resume_path = value;
    } else if (name == "--sh2-polls") {
        options.polls_path = value;
    } else if (name == "--sh2-immediates") {
        options.immediates_path = value;
    } else if (name == "--sh2-hooks") {
        options.hooks_path = value;
    } else if (name == "--sh2-lists") {
        options.lists_dir = value;
    } else if (name == "--check") {
        options.check_dir = value;
    } else if (name == "--degrade") {
        options.degrade = true;
        options.report_dir = value;
    } else if (name == "--sh2-sdram-base") {
        if (!number(options.sdram_base, 16)) return false;
    } else if (name == "--sh2-cache-base") {
        if (!number(options.cache_base, 16)) return false;
    } else if (name == "--sh2-units") {
        if (!number(v, 10)) return false;
        options.units = v;
    } else if (name == "--sh2-cap") {
        if (!number(v, 10)) return false;
        options.cap = v;
    } else {
        known = false;
        return false;
    }
    return true;
}

char const* usage_text() {
    return "       [--sh2-starts FILE | --sh2-coverage FILE] [--sh2-resume FILE] [--sh2-polls "
           "FILE]\n       [--sh2-immediates FILE] [--sh2-hooks FILE] [--sh2-sdram-base HEX] "
           "[--sh2-cache-base HEX]\n       [--sh2-units N] [--sh2-cap N] [--sh2-lists DIR] "
           "[--check DIR [--degrade REPORT_DIR]]\n";
}

bool generate(Options const& options, std::vector<std::uint8_t> const& rom, std::string const& out,
              std::string const& ns, std::string const& sha1, std::vector<std::string>& warnings,
              std::string* error, ProgramRows* program) {
    Generator g;
    Options used = options;
    g.rom = &rom;
    g.options = &used;
    g.warnings = &warnings;
    if (!options.lists_dir.empty() && !take_lists(options.lists_dir, g, used, error)) return false;
    if (!options.starts_path.empty() && !read_addresses(options.starts_path, g.starts, error))
        return false;
    if (!options.coverage_path.empty() && !read_coverage(options.coverage_path, g.starts, error))
        return false;
    if ((!options.resume_path.empty() && !read_addresses(options.resume_path, g.resume, error)) ||
        (!options.polls_path.empty() && !read_addresses(options.polls_path, g.poll_heads, error)) ||
        (!options.immediates_path.empty() &&
         !read_addresses(options.immediates_path, g.immediates, error))) {
        return false;
    }
    if (options.hooks_path.empty()) {
        g.hooks.assign(patches::kSh2Hooks.begin(), patches::kSh2Hooks.end());
    } else {
        std::set<std::uint32_t> hooks;
        if (!read_addresses(options.hooks_path, hooks, error)) return false;
        g.hooks.assign(hooks.begin(), hooks.end());
    }
    for (auto it = g.starts.begin(); it != g.starts.end();) {
        if ((*it & 1u) != 0 || !(in_sdram(*it) || in_cache(*it))) {
            warnings.push_back("sh2 start " + hex(*it) + " is not in SDRAM or cache RAM");
            it = g.starts.erase(it);
        } else {
            ++it;
        }
    }
    (void)g.build();  // cannot fail; starts without code are warned about
    Layout layout = lay_out(g);
    if (!options.check_dir.empty() && !check(g, layout, options, out, warnings, error))
        return false;
    if (program != nullptr) program->handover_count = g.handed_over.size();
    return write_output(g, layout, out, ns, sha1, program, error);
}

}  // namespace quarvel::translate_sh2
