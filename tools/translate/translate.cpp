// quarvel-translate: turns 68000 code of a ROM image into C++ functions, one
// per code region, plus the tables that bind them to guest addresses. The
// instructions are decoded by the runtime's own decoder and executed through
// the runtime's shared operations, so translated code cannot differ from the
// interpreter in what an instruction does.
//
// quarvel-translate --image FILE | --chunks FILE
//                   --starts FILE | --coverage FILE
//                   [--hooks FILE] --out DIR [--namespace NAME] [--units N] [--cap N]
//                   [--program]
// --program writes the program's own tables: one recomp_tables.cpp in
// namespace recomp for both CPUs, in place of the per-CPU table files.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/gcc_pragma.h"
#include "runtime/m68k.h"
#include "runtime/patches.h"
#include "runtime/rom.h"
#include "runtime/rom_window.h"
#include "tools/translate/m68k_starts.h"
#include "tools/translate/text_io.h"
#include "tools/translate/translate_sh2.h"

namespace {

using quarvel::banked_window_offset;
using quarvel::fixed_window_offset;
using quarvel::in_banked_window;
using quarvel::in_cartridge_window;
using quarvel::in_fixed_window;
using quarvel::translate_io::alternatives;
using quarvel::translate_io::parse_hex;
using quarvel::translate_io::read_m68k_starts;
using quarvel::translate_io::read_text_lines;
using quarvel::translate_io::strip;
using quarvel::translate_io::write_file;

constexpr char const* kOpNames[] = {
#define QUARVEL_M68K_OP_NAME(name) #name,
    QUARVEL_M68K_OPS(QUARVEL_M68K_OP_NAME)
#undef QUARVEL_M68K_OP_NAME
};

constexpr char const* kEaModeNames[] = {
    "None",   "DataReg",  "AddrReg", "AddrInd",  "PostInc",  "PreDec",    "Disp16",
    "Index8", "AbsShort", "AbsLong", "PcDisp16", "PcIndex8", "Immediate",
};
static_assert(std::size(kEaModeNames) == static_cast<std::size_t>(m68k::EaMode::Immediate) + 1);

constexpr std::size_t kFunctionsPerUnit = 142;

std::uint32_t key_of(std::uint32_t pc, int bank) {
    if (in_banked_window(pc)) return pc | (static_cast<std::uint32_t>((bank & 3) + 1) << 24);
    return pc;
}

// The guest bytes the generator reads: a ROM file seen through the 68000's
// ROM mappings, or loose chunks placed at 68000 addresses (tests).
struct Image {
    bool chunks = false;
    std::vector<std::uint8_t> rom;
    std::map<std::uint32_t, std::uint8_t> bytes;  // chunk images only

    // The ROM offset of a 68000 address under a bank, if the address is ROM.
    [[nodiscard]] std::optional<std::uint32_t> rom_offset(std::uint32_t pc, int bank) const {
        if (chunks) {
            if (pc >= 0x1000000u || bytes.count(pc) == 0) return std::nullopt;
            return pc;
        }
        std::uint64_t offset;
        if (pc >= 0x100u && in_cartridge_window(pc)) {
            offset = pc;
        } else if (in_fixed_window(pc)) {
            offset = fixed_window_offset(pc);
        } else if (in_banked_window(pc)) {
            offset = banked_window_offset(pc, static_cast<std::uint32_t>(bank));
        } else {
            return std::nullopt;
        }
        if (offset >= rom.size()) return std::nullopt;
        return static_cast<std::uint32_t>(offset);
    }

    [[nodiscard]] std::optional<std::uint8_t> byte_at(std::uint32_t pc, int bank) const {
        if (chunks) {
            auto const it = bytes.find(pc);
            if (it == bytes.end()) return std::nullopt;
            return it->second;
        }
        auto const offset = rom_offset(pc, bank);
        if (!offset) return std::nullopt;
        return rom[*offset];
    }
};

struct FetchContext {
    Image const* image;
    int bank;
    bool missing;
};

// Reads the word that holds `address`, as the interpreter's fetch does: an
// instruction at an odd PC is made of the words at the even addresses below
// its own.
std::uint16_t fetch_image(void* context, std::uint32_t address) {
    auto* f = static_cast<FetchContext*>(context);
    std::uint32_t const even = address & 0xFFFFFEu;
    auto const high = f->image->byte_at(even, f->bank);
    auto const low = f->image->byte_at(even + 1, f->bank);
    if (!high || !low) {
        f->missing = true;
        return 0;
    }
    return static_cast<std::uint16_t>(*high << 8 | *low);
}

// Instructions the game's code has none of: the region ends before one and
// the interpreter runs it. CHK is translated, since data the game binds as
// code holds one.
bool handed_to_interpreter(m68k::Op op) {
    using m68k::Op;
    return op == Op::Trap || op == Op::Trapv || op == Op::Stop || op == Op::Reset || op == Op::Rtr;
}

bool raises_always(m68k::Op op) {
    using m68k::Op;
    return op == Op::Invalid || op == Op::Illegal || op == Op::LineA || op == Op::LineF;
}

constexpr std::uint16_t kStopsBlock = m68k::kTransfers | m68k::kEndsBlock | m68k::kPrivileged;

// The exception vectors an instruction may raise when it runs.
std::set<int> raisable_vectors(m68k::Insn const& in) {
    using m68k::Op;
    std::set<int> v;
    switch (in.op) {
        case Op::Invalid:
        case Op::Illegal: v.insert(4); break;
        case Op::LineA: v.insert(10); break;
        case Op::LineF: v.insert(11); break;
        case Op::Divu:
        case Op::Divs: v.insert(5); break;
        case Op::Chk: v.insert(6); break;
        case Op::Trapv: v.insert(7); break;
        case Op::Trap: v.insert(32 + static_cast<int>(in.imm & 15)); break;
        default: break;
    }
    if ((in.flags & m68k::kPrivileged) != 0) v.insert(8);
    return v;
}

// How an instruction leaves it: the generator's annotation of a decoded record.
enum class Flow {
    Straight,  // runs on into the next instruction without a stop test
    Checked,   // may raise an exception or write SR/CCR: stop test, then the next one
    Branch,    // Bcc or DBcc: target or next, stop test
    Jump,      // BRA or JMP to a ROM address of the region: stop test, target
    Call,      // BSR or JSR: the callee, then the return address
    Held,      // BSR into code that starts no region: the callee goes on in this function
    Leave,     // RTS, RTE, a JMP elsewhere, an exception always: return the go-on test
};

struct Node {
    m68k::Insn insn;
    Flow flow = Flow::Straight;
    std::uint32_t next = 0;
    bool constant_target = false;  // Jump/Call: insn.target or the EA's address is known
    std::uint32_t target = 0;
};

struct Region {
    std::uint32_t start = 0;
    int bank = 0;
    std::uint32_t key = 0;
    std::string name;
    std::map<std::uint32_t, Node> nodes;  // translated instructions by address
    std::set<std::uint32_t> stubs;        // addresses control reaches that are not translated
    std::set<std::uint32_t> entries;
    std::set<std::uint32_t> handovers;  // instructions given to the interpreter after a check
    bool overgrown = false;             // discovery stopped at kRegionLimit
};

// Bounds on discovery. Code the starts were not listed for (another image
// checked against the game's lists) decodes data as branches that fan out
// over the whole ROM, and each of thousands of regions would hold all of it.
// The game's largest routines are a few thousand instructions; all its
// translated code is under 80,000.
constexpr std::size_t kRegionLimit = 16384;   // instructions of one region
constexpr std::size_t kTotalLimit = 2097152;  // instructions of all regions together

std::optional<std::uint32_t> constant_jump_target(m68k::Insn const& in) {
    using m68k::EaMode;
    switch (in.src.mode) {
        case EaMode::AbsShort:
        case EaMode::AbsLong:
        case EaMode::PcDisp16: return in.src.value;
        default: return std::nullopt;
    }
}

// A polling loop as the generator sees it.
struct PollingLoop {
    int cycles = 0;         // one pass: the read and the branch back
    bool run_time = false;  // register-relative: the fast-forward decides its address when it runs
    std::string address;    // the polled address as C++ text; empty: no fast-forward
};

// Where the lists put an entry key: the function it stands under (its row in
// m68k_entries.txt, or a "binds" row of m68k_expect.txt), and the function the
// descriptions also bind it to where they disagree (0: none).
struct ListedKey {
    std::uint32_t owner = 0;
    std::uint32_t other = 0;
};

// Keys a "binds" row gives as a stretch of addresses, FIRST-LAST with both
// ends in: every entry of the function's region there is bound to it.
struct KeySpan {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

bool in_spans(std::vector<KeySpan> const& spans, std::uint32_t key) {
    for (KeySpan const& s : spans)
        if (key >= s.first && key <= s.last) return true;
    return false;
}

struct Generator {
    Image image;
    std::set<std::pair<std::uint32_t, int>> starts;  // (pc, bank); bank 0 outside the window
    std::set<std::uint32_t> start_keys;              // the starts' keys, made by build()
    std::vector<std::uint32_t> hooks;
    std::size_t cap = 0;  // 0: no cap
    // A region past kRegionLimit keeps only its start and hands over after
    // it, instead of ending the translation.
    bool degrade = false;
    std::vector<Region> regions;
    std::map<std::uint32_t, std::size_t> region_by_key;
    // Entry key -> the functions the lists bind it to, when checked.
    std::map<std::uint32_t, ListedKey> listed_owner;
    // Counted function's key -> the stretches whose entries are bound to it.
    std::map<std::uint32_t, std::vector<KeySpan>> listed_spans;
    std::vector<std::string> warnings;

    bool in_rom(std::uint32_t pc, int bank) const {
        return pc < 0x1000000u && image.rom_offset(pc, bank).has_value();
    }

    // Decodes one instruction; false when its bytes are not all in the image.
    // At an odd PC the bytes read begin one below it, as fetch_image reads them.
    bool decode_at(std::uint32_t pc, int bank, m68k::Insn& insn) const {
        FetchContext f{&image, bank, false};
        (void)m68k::decode(pc, fetch_image, &f, &insn);  // invalid words decode as exceptions
        if (f.missing) return false;
        for (std::uint32_t i = 0; i < insn.length; ++i) {
            if (!image.byte_at(((pc & ~1u) + i) & 0xFFFFFFu, bank)) return false;
        }
        return true;
    }

    void annotate(Region const& r, Node& n) const {
        using m68k::Op;
        m68k::Insn const& in = n.insn;
        n.next = in.pc + in.length;
        if (raises_always(in.op) || in.op == Op::Rts || in.op == Op::Rte) {
            n.flow = Flow::Leave;
            return;
        }
        switch (in.op) {
            case Op::Bcc:
            case Op::Dbcc:
                n.flow = Flow::Branch;
                n.target = in.target;
                return;
            case Op::Bra:
                n.flow = Flow::Jump;
                n.target = in.target;
                n.constant_target = true;
                return;
            case Op::Bsr: {
                // A callee that starts no region is code of this one, reached
                // by flow; into the banked window from outside it, the bank
                // is chosen at run time, so that call stays computed.
                n.target = in.target;
                n.constant_target = true;
                bool const computed = in_banked_window(n.target) && !in_banked_window(r.start);
                n.flow = !computed && start_keys.count(key_of(n.target, r.bank)) == 0 ? Flow::Held
                                                                                      : Flow::Call;
                return;
            }
            case Op::Jsr:
            case Op::Jmp: {
                auto const t = constant_jump_target(in);
                bool const known = t.has_value();
                n.target = known ? *t : 0;
                n.constant_target = known;
                if (in.op == Op::Jsr) {
                    n.flow = Flow::Call;
                    return;
                }
                // A JMP to ROM continues the region, but not from the cartridge
                // window into the adapter's windows (the start-up code goes on
                // there once the adapter is on), nor from outside the banked
                // window into it (its bank is chosen at run time).
                bool const stays =
                    known && in_rom(n.target, r.bank) &&
                    (!in_cartridge_window(r.start) || in_cartridge_window(n.target)) &&
                    (in_banked_window(r.start) || !in_banked_window(n.target));
                n.flow = stays ? Flow::Jump : Flow::Leave;
                return;
            }
            default: break;
        }
        n.flow = (in.flags & kStopsBlock) != 0 ? Flow::Checked : Flow::Straight;
    }

    // Fills the region from its start, at most `limit` instructions; true
    // when the limit left out an instruction control reaches.
    bool discover(Region& r, std::size_t limit) {
        bool limited = false;
        std::vector<std::uint32_t> work{r.start};
        while (!work.empty()) {
            std::uint32_t const pc = work.back();
            work.pop_back();
            if (r.nodes.count(pc) != 0 || r.stubs.count(pc) != 0) continue;
            Node n;
            bool const full = r.nodes.size() >= limit;
            limited = limited || full;
            if (!in_rom(pc, r.bank) || full || !decode_at(pc, r.bank, n.insn) ||
                handed_to_interpreter(n.insn.op)) {
                r.stubs.insert(pc);
                continue;
            }
            annotate(r, n);
            switch (n.flow) {
                case Flow::Straight:
                case Flow::Checked:
                case Flow::Call: work.push_back(n.next); break;
                case Flow::Branch:
                case Flow::Held:
                    work.push_back(n.next);
                    work.push_back(n.target);
                    break;
                case Flow::Jump: work.push_back(n.target); break;
                case Flow::Leave: break;
            }
            r.nodes.emplace(pc, n);
        }
        // Entries: where the function can stop or a nested call comes back.
        // Checked against the lists, add_listed_entries adds the keys they
        // bind where runs join.
        std::set<std::uint32_t> want{r.start};
        for (auto const& [pc, n] : r.nodes) {
            switch (n.flow) {
                case Flow::Branch:
                case Flow::Held:
                    want.insert(n.target);
                    want.insert(n.next);
                    break;
                case Flow::Jump: want.insert(n.target); break;
                case Flow::Call:
                case Flow::Checked: want.insert(n.next); break;
                default: break;
            }
        }
        for (std::uint32_t pc : want) {
            if (r.nodes.count(pc) != 0) r.entries.insert(pc);
        }
        return limited;
    }

    // Discovers the region within the bounds. An overgrown one is an error,
    // or when degrading shrinks to its first instruction: the function then
    // hands over wherever that instruction goes on.
    bool discover_bounded(Region& r, std::string* error) {
        bool const capped = cap != 0 && cap < kRegionLimit;
        if (!discover(r, capped ? cap : kRegionLimit) || capped) return true;
        char line[160];
        std::snprintf(line, sizeof line,
                      "the region of %s grows past %zu instructions: the image's code is not "
                      "what its starts were listed for",
                      r.name.c_str(), kRegionLimit);
        if (!degrade) {
            *error = line;
            return false;
        }
        overgrown.emplace_back(line);
        r.nodes.clear();
        r.stubs.clear();
        r.entries.clear();
        (void)discover(r, 1);
        r.handovers = r.stubs;
        r.overgrown = true;
        return true;
    }

    // Sentences for the regions discover_bounded shrank, in start order.
    std::vector<std::string> overgrown;

    [[nodiscard]] bool build(std::string* error) {
        std::size_t total = 0;
        for (auto const& [pc, bank] : starts) start_keys.insert(key_of(pc, bank));
        for (auto const& [pc, bank] : starts) {
            Region r;
            r.start = pc;
            r.bank = in_banked_window(pc) ? bank : 0;
            r.key = key_of(pc, r.bank);
            if (region_by_key.count(r.key) != 0) continue;
            char name[40];
            std::snprintf(name, sizeof name, "m68k_%06X", pc);
            r.name = name;
            if (in_banked_window(pc)) r.name += "_b" + std::to_string(r.bank);
            if (!discover_bounded(r, error)) return false;
            total += r.nodes.size();
            if (total > kTotalLimit) {
                *error = "the 68000 regions hold more than " + std::to_string(kTotalLimit) +
                         " instructions together (at " + r.name +
                         "): the image's code is not what its starts were listed for";
                return false;
            }
            if (r.nodes.count(pc) == 0) {
                // A start the interpreter must take (untranslatable or not in the
                // image) gets no function: an entry there would be called forever.
                char line[96];
                std::snprintf(line, sizeof line, "region start %06X has no translatable code", pc);
                warnings.emplace_back(line);
                continue;
            }
            region_by_key.emplace(r.key, regions.size());
            regions.push_back(std::move(r));
        }
        std::sort(regions.begin(), regions.end(),
                  [](Region const& a, Region const& b) { return a.key < b.key; });
        region_by_key.clear();
        for (std::size_t i = 0; i < regions.size(); ++i) region_by_key[regions[i].key] = i;
        return true;
    }

    // Regions taken out of the entry table because a check difference lies in
    // them, by index; their code stays in its unit.
    std::set<std::size_t> handed_over;
    std::string report_dir;  // where the build keeps the check's reports; named in the tables

    // Every region that holds the instruction at `pc` (for the banked window,
    // under `bank`) gives it to the interpreter: the instruction becomes a
    // place the function leaves at, and the region leaves the entry table.
    // The count of regions changed.
    std::size_t hand_over(std::uint32_t pc, int bank) {
        std::size_t changed = 0;
        for (std::size_t i = 0; i < regions.size(); ++i) {
            Region& r = regions[i];
            if (in_banked_window(pc) && r.bank != bank) continue;
            auto const node = r.nodes.find(pc);
            if (node == r.nodes.end()) continue;
            r.nodes.erase(node);
            r.stubs.insert(pc);
            r.handovers.insert(pc);
            handed_over.insert(i);
            ++changed;
        }
        return changed;
    }

    // The region a constant call target names directly, if any.
    Region const* direct_callee(std::uint32_t target) const {
        if (target >= 0x1000000u || in_banked_window(target)) return nullptr;
        auto const it = region_by_key.find(target);
        return it == region_by_key.end() ? nullptr : &regions[it->second];
    }

    bool hooked(std::uint32_t pc) const {
        return std::binary_search(hooks.begin(), hooks.end(), pc);
    }

    // A loop of exactly two instructions at `head`: a read of one memory
    // operand that only sets the condition codes, and a conditional branch
    // back to it. Empty when the code at `head` is no such loop.
    std::optional<PollingLoop> polling_loop(Region const& r, Node const& head) const {
        using m68k::EaMode;
        using m68k::Op;
        m68k::Insn const& in = head.insn;
        if (head.flow != Flow::Straight) return std::nullopt;
        auto const branch = r.nodes.find(head.next);
        if (branch == r.nodes.end() || branch->second.insn.op != Op::Bcc ||
            branch->second.target != in.pc) {
            return std::nullopt;
        }
        m68k::Ea const* ea = nullptr;
        switch (in.op) {
            case Op::Tst:
            case Op::Btst:
            case Op::Cmpi: ea = &in.dst; break;
            case Op::Cmp: ea = &in.src; break;
            default: return std::nullopt;
        }
        if (in.op == Op::Btst && in.src.mode != EaMode::Immediate &&
            in.src.mode != EaMode::DataReg) {
            return std::nullopt;
        }
        if (in.op == Op::Cmpi && in.src.mode != EaMode::Immediate) return std::nullopt;
        PollingLoop loop;
        loop.cycles = in.cycles + branch->second.insn.cycles;
        // A hooked instruction must run pass by pass for its hook.
        bool const hooked_loop = hooked(in.pc) || hooked(branch->second.insn.pc);
        char text[96];
        switch (ea->mode) {
            case EaMode::AbsShort:
            case EaMode::AbsLong: {
                std::uint32_t const a = ea->value & 0xFFFFFFu;
                bool const pollable = (a >= 0xA15120u && a <= 0xA1512Fu) || a > 0xDFFFFFu;
                if (!pollable || hooked_loop) return loop;
                std::snprintf(text, sizeof text, "0x%06Xu", a);
                loop.address = text;
                return loop;
            }
            case EaMode::AddrInd:
            case EaMode::Disp16:
            case EaMode::Index8: {
                loop.run_time = true;
                if (hooked_loop) return loop;
                std::snprintf(text, sizeof text, "((c.a(%u) + 0x%08Xu", ea->reg,
                              static_cast<std::uint32_t>(ea->disp));
                loop.address = text;
                if (ea->mode == EaMode::Index8) {
                    // The index as the operand forms it: the whole register,
                    // or its low word sign-extended.
                    std::string const index = std::string(ea->index < 8 ? "c.d(" : "c.a(") +
                                              std::to_string(ea->index & 7u) + ")";
                    loop.address +=
                        ea->index_long != 0
                            ? " + " + index
                            : " + static_cast<std::uint32_t>(static_cast<std::int16_t>(" + index +
                                  " & 0xFFFFu))";
                }
                loop.address += ") & 0xFFFFFFu)";
                return loop;
            }
            case EaMode::PcDisp16:
            case EaMode::PcIndex8: return loop;  // reads ROM, outside both polled windows
            default: return std::nullopt;
        }
    }

    // A key the lists bind to a function whose region holds an instruction
    // there is an entry of that function, also where its code only runs on
    // into it: where two runs join. The key goes to the function it stands
    // under, else to the other function the lists name for it.
    void add_listed_entries() {
        for (auto const& [key, listed] : listed_owner) {
            for (std::uint32_t const function : {listed.owner, listed.other}) {
                auto const it = region_by_key.find(function);
                if (function == 0 || it == region_by_key.end()) continue;
                Region& r = regions[it->second];
                std::uint32_t const pc = key & 0xFFFFFFu;
                if (key_of(pc, r.bank) != key || r.nodes.count(pc) == 0) continue;
                r.entries.insert(pc);
                break;
            }
        }
    }

    // The polled address of a polling loop at `head` as C++ text; empty when
    // the loop has no fast-forward.
    std::string polling_address(Region const& r, Node const& head) const {
        auto const loop = polling_loop(r, head);
        return loop ? loop->address : std::string{};
    }
};

std::string hex(std::uint32_t v, int digits = 6) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, v);
    return text;
}

std::string ea_literal(m68k::Ea const& ea) {
    char text[96];
    std::snprintf(text, sizeof text, "{%u, %u, %u, %d, 0x%08Xu}", ea.reg, ea.index, ea.index_long,
                  ea.disp, ea.value);
    return text;
}

// The record of one instruction with its operation, size and operand modes in
// its type, so that the shared operation it runs folds to its operands.
std::string insn_record(m68k::Insn const& in, std::string const& name) {
    std::ostringstream o;
    o << "static constexpr m68k::InsnAt<m68k::Op::" << kOpNames[static_cast<int>(in.op)] << ", "
      << unsigned{in.size} << ", m68k::EaMode::" << kEaModeNames[static_cast<int>(in.src.mode)]
      << ", m68k::EaMode::" << kEaModeNames[static_cast<int>(in.dst.mode)] << "> " << name
      << " = {0x" << hex(in.pc, 8) << "u, " << unsigned{in.cond} << ", " << unsigned{in.reg} << ", "
      << ea_literal(in.src) << ", " << ea_literal(in.dst) << ", 0x" << hex(in.imm, 8) << "u, 0x"
      << hex(in.target, 8) << "u, 0x" << hex(in.flags, 4) << "}";
    return o.str();
}

// The go-on test on the held budget; the State is made exact before a stop.
constexpr char const* kStop =
    "    if (!c.may_run()) {\n        c.sync_out();\n        return 0;\n    }\n";

// The PCs a function's switch takes: its own entries, and every key of the
// entry table at which its region holds an instruction, since its code runs
// from there as well as the function the table binds the key to.
std::set<std::uint32_t> switch_pcs(Region const& r,
                                   std::map<std::uint32_t, std::string> const& table) {
    std::set<std::uint32_t> pcs = r.entries;
    for (auto const& [pc, n] : r.nodes)
        if (table.count(key_of(pc, r.bank)) != 0) pcs.insert(pc);
    return pcs;
}

// The function of a region. Its data and address registers and the budget
// live in `c` (m68k::Held), written back to the State before anything else
// can look at it: a bus callback (inside the shared operations), a hook, a
// call, an exception and every return. `accepted` is its switch.
void emit_function(Generator const& g, Region const& r, std::set<std::uint32_t> const& accepted,
                   std::ostream& o) {
    o << "int " << r.name << "(m68k::State* s) {\n";
    bool polls = false;
    bool calls = false;
    for (auto const& [pc, n] : r.nodes) {
        if (!g.polling_address(r, n).empty()) polls = true;
        if (n.flow == Flow::Call) calls = true;
        o << "    " << insn_record(n.insn, "k" + hex(pc)) << ";\n";
    }
    if (polls) o << "    std::int32_t poll_start = 0;\n";
    if (calls) o << "    int result = 0;\n";
    o << "    m68k::Held c(s);\n    switch (s->pc) {\n";
    for (std::uint32_t e : accepted)
        o << "        case 0x" << hex(e) << "u: goto L" << hex(e) << ";\n";
    o << "        default: return 1;\n    }\n";
    // Labels are placed only where the switch or a goto refers to them. Code
    // that runs on into a PC the switch takes stores it, as at any block start.
    std::set<std::uint32_t> labels(accepted.begin(), accepted.end());
    for (auto it = r.nodes.begin(); it != r.nodes.end(); ++it) {
        Node const& n = it->second;
        if (n.flow == Flow::Branch) {
            labels.insert(n.target);
            labels.insert(n.next);
        } else if (n.flow == Flow::Jump || n.flow == Flow::Held) {
            labels.insert(n.target);
        } else if (n.flow != Flow::Leave) {
            auto const following = std::next(it);
            if (following == r.nodes.end() || following->first != n.next) labels.insert(n.next);
        }
    }
    std::optional<std::uint32_t> falls;  // address the previous instruction runs into
    for (auto it = r.nodes.begin(); it != r.nodes.end(); ++it) {
        auto const& [pc, n] = *it;
        if (falls && *falls != pc) {
            if (accepted.count(*falls) != 0) o << "    s->pc = 0x" << hex(*falls) << "u;\n";
            o << "    goto L" << hex(*falls) << ";\n";
        } else if (falls && accepted.count(pc) != 0) {
            o << "    s->pc = 0x" << hex(pc) << "u;\n";
        }
        falls.reset();
        if (labels.count(pc) != 0) o << "L" << hex(pc) << ":\n";
        std::string const poll = g.polling_address(r, n);
        if (!poll.empty()) o << "    poll_start = c.budget();\n";
        if (g.hooked(pc)) {
            o << "    if (s->hook != nullptr) {\n        c.sync_out();\n        s->hook(s, 0x"
              << hex(pc) << "u);\n        c.sync_in();\n    }\n";
        }
        std::string const k = "k" + hex(pc);
        std::string const op = kOpNames[static_cast<int>(n.insn.op)];
        std::string const perform = "    m68k::ops::perform<m68k::Op::" + op + ">(c, " + k + ");\n";
        std::string const charge = "    c.budget() -= " + std::to_string(n.insn.cycles) + ";\n";
        std::string const set_next = "    s->pc = 0x" + hex(n.next) + "u;\n";
        switch (n.flow) {
            case Flow::Straight:
                o << charge << perform;
                falls = n.next;
                break;
            case Flow::Checked:
                o << set_next << charge << perform << kStop << "    if (s->pc != 0x" << hex(n.next)
                  << "u) {\n        c.sync_out();\n        return 1;\n    }\n";
                falls = n.next;
                break;
            case Flow::Leave:
                o << set_next << charge << perform
                  << "    c.sync_out();\n    return recomp::m68k_ok(s);\n";
                break;
            case Flow::Jump:
                o << charge << perform << kStop << "    goto L" << hex(n.target) << ";\n";
                break;
            case Flow::Held:
                // The return address is pushed; the callee's RTS comes back
                // through the dispatcher to the entry there.
                o << set_next << charge << perform << kStop << "    goto L" << hex(n.target)
                  << ";\n";
                break;
            case Flow::Branch: {
                o << set_next << charge << perform << kStop;
                // The branch back of a polling loop that read an unchanged
                // value: the rest of the budget goes in whole passes.
                auto const head = r.nodes.find(n.target);
                std::string const polled =
                    n.insn.op == m68k::Op::Bcc && head != r.nodes.end() && head->second.next == pc
                        ? g.polling_address(r, head->second)
                        : std::string{};
                o << "    if (s->pc == 0x" << hex(n.target) << "u) {\n";
                if (!polled.empty()) {
                    int const pass = head->second.insn.cycles + n.insn.cycles;
                    o << "        if (recomp::g_idle_skip && poll_start - c.budget() == " << pass
                      << ") {\n"
                      << "            std::uint32_t const polled = " << polled << ";\n"
                      << "            if ((polled >= 0xA15120u && polled <= 0xA1512Fu) || polled > "
                         "0xDFFFFFu) {\n"
                      << "                std::int32_t const passes = (poll_start - 1) / " << pass
                      << ";\n"
                      << "                c.budget() = (poll_start - 1) % " << pass << " - "
                      << pass - 1 << ";\n"
                      << "                recomp::g_idle_skipped[0] += static_cast<std::uint64_t>("
                         "passes) * "
                      << pass << "u;\n"
                      << "                c.sync_out();\n"
                      << "                return 0;\n            }\n        }\n";
                }
                o << "        goto L" << hex(n.target) << ";\n    }\n    goto L" << hex(n.next)
                  << ";\n";
                break;
            }
            case Flow::Call: {
                // The callee reads and leaves everything in the State.
                o << set_next << charge << perform
                  << "    c.sync_out();\n    if (recomp::m68k_ok(s) == 0) return 0;\n";
                Region const* callee = n.constant_target ? g.direct_callee(n.target) : nullptr;
                if (callee != nullptr) {
                    o << "    if (recomp::g_depth >= recomp::kMaxDepth) return 1;\n"
                      << "    ++recomp::g_depth;\n    result = " << callee->name << "(s);\n"
                      << "    --recomp::g_depth;\n";
                } else {
                    o << "    result = recomp::m68k_call_dynamic(s);\n";
                }
                o << "    if (result == 0) return 0;\n    if (s->pc != 0x" << hex(n.next)
                  << "u) return 1;\n    c.sync_in();\n";
                falls = n.next;
                break;
            }
        }
    }
    if (falls) {
        // Read only once set: GCC 12 loses that through the inlined optional
        // (a false -Wmaybe-uninitialized).
        QUARVEL_GCC_PRAGMA(GCC diagnostic push)
        QUARVEL_GCC_PRAGMA(GCC diagnostic ignored "-Wmaybe-uninitialized")
        if (accepted.count(*falls) != 0) o << "    s->pc = 0x" << hex(*falls) << "u;\n";
        o << "    goto L" << hex(*falls) << ";\n";
        QUARVEL_GCC_PRAGMA(GCC diagnostic pop)
    }
    // Places control reaches that this function does not translate: the
    // dispatcher takes over there.
    for (std::uint32_t pc : r.stubs) {
        if (labels.count(pc) == 0) continue;
        o << "L" << hex(pc) << ":\n    s->pc = 0x" << hex(pc)
          << "u;\n    c.sync_out();\n    return 1;\n";
    }
    o << "}\n\n";
}

bool parse_count(std::string const& text, std::size_t& value) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = static_cast<std::size_t>(std::strtoul(text.c_str(), nullptr, 10));
    return true;
}

// A count field, one count or alternatives.
bool parse_counts(std::string const& text, std::set<std::size_t>& values) {
    values.clear();
    for (std::string const& a : alternatives(text)) {
        std::size_t v = 0;
        if (!parse_count(a, v)) return false;
        values.insert(v);
    }
    return true;
}

// "15" or "15 or 20", for a difference's sentence.
std::string counts_text(std::set<std::size_t> const& values) {
    std::string text;
    for (std::size_t v : values) {
        if (!text.empty()) text += " or ";
        text += std::to_string(v);
    }
    return text;
}

// One key of an entry row: "KEY", or "KEY/OTHER" where the descriptions bind
// the key to the row's function in one place and to OTHER in another, so
// that either binding is no difference. `other` is 0 without one.
bool parse_listed_key(std::string const& text, std::uint32_t& key, std::uint32_t& other) {
    other = 0;
    std::size_t const slash = text.find('/');
    if (slash == std::string::npos) return parse_hex(text, key);
    return parse_hex(text.substr(0, slash), key) && parse_hex(text.substr(slash + 1), other) &&
           other != 0;
}

// Chunks: "ADDRESS HEXBYTES" per line, addresses and bytes in hexadecimal.
bool load_chunks(std::string const& path, Image& image, std::string* error) {
    std::vector<std::string> lines;
    if (!read_text_lines(path, lines, error)) return false;
    image.chunks = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::istringstream fields(strip(lines[i]));
        std::string address_text;
        std::string data;
        if (!(fields >> address_text)) continue;
        std::uint32_t address = 0;
        if (!parse_hex(address_text, address) || !(fields >> data) || data.size() % 2 != 0) {
            *error = path + ":" + std::to_string(i + 1) + ": expected an address and hex bytes";
            return false;
        }
        for (std::size_t k = 0; k < data.size(); k += 2) {
            std::uint32_t byte = 0;
            if (!parse_hex(data.substr(k, 2), byte)) {
                *error = path + ":" + std::to_string(i + 1) + ": bad hex byte";
                return false;
            }
            image.bytes[(address + static_cast<std::uint32_t>(k / 2)) & 0xFFFFFFu] =
                static_cast<std::uint8_t>(byte);
        }
    }
    return true;
}

bool load_hooks(std::string const& path, Generator& g, std::string* error) {
    std::vector<std::string> lines;
    if (!read_text_lines(path, lines, error)) return false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string const s = strip(lines[i]);
        if (s.empty()) continue;
        std::uint32_t pc = 0;
        if (!parse_hex(s, pc)) {
            *error = path + ":" + std::to_string(i + 1) + ": expected a hexadecimal pc";
            return false;
        }
        g.hooks.push_back(pc);
    }
    std::sort(g.hooks.begin(), g.hooks.end());
    g.hooks.erase(std::unique(g.hooks.begin(), g.hooks.end()), g.hooks.end());
    return true;
}

std::string unit_name(std::size_t index) {
    char text[48];
    std::snprintf(text, sizeof text, "recomp_m68k_%03zu", index);
    return text;
}

// One record per entry: a region start names its own function; another
// shared entry names the function the lists bind it to when that function
// has it, else the first function in key order that has it. (Any function
// with the entry resumes there alike; the routine descriptions pick one.)
// A region handed over to the interpreter names no entry; its keys go to
// another function that has them, if any.
std::map<std::uint32_t, std::string> entry_table(Generator const& g) {
    std::map<std::uint32_t, std::string> entries;
    for (std::size_t i = 0; i < g.regions.size(); ++i) {
        if (g.handed_over.count(i) == 0) entries[g.regions[i].key] = g.regions[i].name;
    }
    // The function a key stands under first, then a counted function whose
    // stretch of keys holds it, then the other one the lists name for it.
    enum class Pass { Owner, Span, Other };
    for (Pass const pass : {Pass::Owner, Pass::Span, Pass::Other}) {
        for (std::size_t i = 0; i < g.regions.size(); ++i) {
            Region const& r = g.regions[i];
            if (g.handed_over.count(i) != 0) continue;
            auto const spans = g.listed_spans.find(r.key);
            if (pass == Pass::Span && spans == g.listed_spans.end()) continue;
            for (std::uint32_t pc : r.entries) {
                std::uint32_t const key = key_of(pc, r.bank);
                if (pass == Pass::Span) {
                    if (in_spans(spans->second, key)) entries.emplace(key, r.name);
                    continue;
                }
                auto const listed = g.listed_owner.find(key);
                if (listed != g.listed_owner.end() &&
                    (pass == Pass::Other ? listed->second.other : listed->second.owner) == r.key)
                    entries.emplace(key, r.name);
            }
        }
    }
    for (std::size_t i = 0; i < g.regions.size(); ++i) {
        Region const& r = g.regions[i];
        if (g.handed_over.count(i) != 0) continue;
        for (std::uint32_t pc : r.entries) entries.emplace(key_of(pc, r.bank), r.name);
    }
    return entries;
}

// The ROM bytes translated code was made from, as merged [first, end) runs.
// An instruction at an odd PC was read from the words at the even addresses
// below it, so its bytes begin one below its PC.
std::vector<std::pair<std::uint32_t, std::uint32_t>> rom_code(Generator const& g) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> code;
    for (Region const& r : g.regions) {
        for (auto const& [pc, n] : r.nodes) {
            auto const offset = g.image.rom_offset(pc & ~1u, r.bank);
            if (offset) code.emplace_back(*offset, *offset + n.insn.length);
        }
    }
    std::sort(code.begin(), code.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> merged;
    for (auto const& c : code) {
        if (!merged.empty() && c.first <= merged.back().second) {
            merged.back().second = std::max(merged.back().second, c.second);
        } else {
            merged.push_back(c);
        }
    }
    return merged;
}

// The records of a list file, split into fields, with their line numbers,
// and the totals of its header's last "# name value ..." comment line (a
// comment among the records says something of the rows beside it).
struct ListFile {
    std::vector<std::pair<int, std::vector<std::string>>> records;
    std::map<std::string, std::string> totals;
};

bool read_list(std::string const& path, ListFile& list, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    int number = 0;
    std::string last_comment;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!line.empty() && line[0] == '#' && list.records.empty()) last_comment = line.substr(1);
        std::istringstream fields(strip(line));
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        if (!f.empty()) list.records.emplace_back(number, std::move(f));
    }
    std::istringstream totals(last_comment);
    for (std::string key, value; totals >> key >> value;) list.totals[key] = value;
    return true;
}

// A stretch of keys, "FIRST-LAST" with FIRST no higher than LAST.
bool parse_span(std::string const& text, KeySpan& span) {
    std::size_t const dash = text.find('-');
    return dash != std::string::npos && parse_hex(text.substr(0, dash), span.first) &&
           parse_hex(text.substr(dash + 1), span.last) && span.first <= span.last;
}

bool is_span(std::string const& text) { return text.find('-') != std::string::npos; }

// The keys of the entry rows and of the "binds" rows, by key, and, when
// `spans` is given, the stretches of keys of the "binds" rows, by function.
bool read_listed_keys(std::string const& dir, std::map<std::uint32_t, ListedKey>& keys,
                      std::map<std::uint32_t, std::vector<KeySpan>>* spans, std::string* error) {
    ListFile entries, expect;
    if (!read_list(dir + "/m68k_entries.txt", entries, error) ||
        !read_list(dir + "/m68k_expect.txt", expect, error)) {
        return false;
    }
    // Fields from `first` on are keys under the function in field `function`;
    // a counted row's may be stretches.
    auto take = [&](std::string const& file, int line, std::vector<std::string> const& f,
                    std::size_t function_field, std::size_t first) {
        std::uint32_t function = 0;
        bool const counted = function_field != 0;
        bool good = parse_hex(f[function_field], function);
        for (std::size_t i = first; good && i < f.size(); ++i) {
            if (counted && is_span(f[i])) {
                KeySpan span;
                good = parse_span(f[i], span);
                if (good && spans != nullptr) (*spans)[function].push_back(span);
                continue;
            }
            std::uint32_t key = 0, other = 0;
            good = parse_listed_key(f[i], key, other);
            if (good) keys.emplace(key, ListedKey{function, other});
        }
        if (!good)
            *error =
                dir + "/" + file + ":" + std::to_string(line) + ": expected hexadecimal fields";
        return good;
    };
    for (auto const& [line, f] : entries.records) {
        if (!take("m68k_entries.txt", line, f, 0, 1)) return false;
    }
    for (auto const& [line, f] : expect.records) {
        if (f[0] == "binds" && f.size() >= 3 && !take("m68k_expect.txt", line, f, 1, 3))
            return false;
    }
    return true;
}

// Which function each listed key stands under, for entry_table.
bool load_listed_owners(std::string const& dir, Generator& g, std::string* error) {
    std::map<std::uint32_t, ListedKey> keys;
    if (!read_listed_keys(dir, keys, &g.listed_spans, error)) return false;
    g.listed_owner = keys;
    // A row's function is its own first key.
    for (auto const& [key, listed] : keys)
        g.listed_owner.emplace(listed.owner, ListedKey{listed.owner, 0});
    return true;
}

// A polling loop, exception site or call site that the list places at one
// address of a function.
// A guest address a check difference lies at: the PC, and the bank for code
// of the banked window. Where a row names a function that holds no
// instruction at its address, the difference is that function's alone: it
// leaves the table, and the functions that do hold the address keep it.
struct Place {
    static constexpr std::size_t kAnyFunction = static_cast<std::size_t>(-1);
    std::uint32_t pc = 0;
    int bank = 0;
    std::size_t function = kAnyFunction;  // a region's index, or every region with pc
};

struct SiteRow {
    int line = 0;
    std::string kind;  // poll, nopoll, raise, call or return
    std::uint32_t function = 0;
    std::uint32_t address = 0;  // the one checked; `addresses` holds every alternative
    std::vector<std::uint32_t> addresses;
    // poll: cycles a pass; raise: the vector; call, return: the callee (a return
    // row's address is the PC after its call, whose length the descriptions leave
    // open). Where they disagree, each value they give; any of them is no difference.
    std::set<std::uint32_t> values;
    bool skip = false;     // poll: fast-forwarded is no difference
    bool wait = false;     // poll: run pass by pass is no difference
    bool dynamic = false;  // call, return: a computed call is no difference
};

// "30" or "30 or 34", "8F6E76 or dynamic", for a difference's sentence.
std::string values_text(SiteRow const& row, bool addresses) {
    std::string text;
    for (std::uint32_t v : row.values) {
        if (!text.empty()) text += " or ";
        text += addresses ? hex(v) : std::to_string(v);
    }
    if (row.dynamic) text += text.empty() ? "dynamic" : " or dynamic";
    return text;
}

// The generated function a row's FUNCTION names: a key, or for the banked
// window the PC of its only start there.
Region const* site_function(Generator const& g, std::uint32_t function, bool& is_start) {
    is_start = false;
    std::uint32_t key = function;
    if (function <= 0xFFFFFFu && in_banked_window(function)) {
        int found = 0;
        for (auto const& [pc, bank] : g.starts) {
            if (pc == function) {
                key = key_of(pc, bank);
                ++found;
            }
        }
        is_start = found == 1;
    } else {
        is_start = g.start_keys.count(function) != 0;
    }
    if (!is_start) return nullptr;
    auto const it = g.region_by_key.find(key);
    return it == g.region_by_key.end() ? nullptr : &g.regions[it->second];
}

// The function a generated call reaches directly; null for a computed call.
Region const* callee_of(Generator const& g, Node const& n) {
    return n.constant_target ? g.direct_callee(n.target) : nullptr;
}

// Whether a call to `callee` is what a call or return row lists.
bool calls_as_listed(SiteRow const& row, Region const* callee) {
    return callee == nullptr ? row.dynamic : row.values.count(callee->key) != 0;
}

std::string callee_text(Region const* callee) {
    return callee == nullptr ? std::string("dynamic") : hex(callee->key);
}

// The instructions of a region whose next PC is `after`: a call's return
// names the call without saying how long it is.
std::vector<Node const*> ending_at(Region const& r, std::uint32_t after) {
    std::vector<Node const*> found;
    for (auto const& [pc, n] : r.nodes)
        if (n.next == after) found.push_back(&n);
    return found;
}

// The instruction a return row is about: the call that returns there, else
// whatever instruction ends there; null when none does.
Node const* returning_at(Region const& r, std::uint32_t after) {
    Node const* found = nullptr;
    for (Node const* n : ending_at(r, after))
        if (found == nullptr || n->flow == Flow::Call) found = n;
    return found;
}

// A return row: some call of the region returns to the row's address and
// goes where the row says.
void check_return(Generator const& g, Region const& r, SiteRow const& row,
                  std::string const& listed, std::vector<std::string>& differences) {
    Node const* other = nullptr;
    for (Node const* n : ending_at(r, row.address)) {
        if (n->flow != Flow::Call) continue;
        if (calls_as_listed(row, callee_of(g, *n))) return;
        other = n;
    }
    if (other == nullptr) {
        differences.push_back(listed + "no call returns there, the list says one to " +
                              values_text(row, true));
        return;
    }
    differences.push_back(listed + "the call at " + hex(other->insn.pc) + " goes to " +
                          callee_text(callee_of(g, *other)) + ", the list says " +
                          values_text(row, true));
}

// Compares one row that places a polling loop, an exception or a call site
// with what the generator made at its address.
void check_site(Generator const& g, SiteRow const& row, std::vector<std::string>& differences) {
    std::string const at = hex(row.address);
    std::string const listed = "m68k_expect.txt:" + std::to_string(row.line) + ": " + row.kind +
                               " " + hex(row.function, row.function > 0xFFFFFFu ? 8 : 6) + " " +
                               at + ": ";
    std::string const name =
        "m68k function " + hex(row.function, row.function > 0xFFFFFFu ? 8 : 6) + ": ";
    bool is_start = false;
    Region const* r = site_function(g, row.function, is_start);
    if (!is_start) {
        differences.push_back(listed + "the function is not a region start");
        return;
    }
    if (r == nullptr) {
        differences.push_back(name + "not generated");
        return;
    }
    if (row.kind == "return") {
        check_return(g, *r, row, listed, differences);
        return;
    }
    auto const node = r->nodes.find(row.address);
    // An instruction handed to the interpreter is a stub of the region, and
    // may still raise an exception there.
    m68k::Insn stub_insn;
    bool const stub = node == r->nodes.end() && row.kind == "raise" &&
                      r->stubs.count(row.address) != 0 &&
                      g.decode_at(row.address, r->bank, stub_insn);
    if (node == r->nodes.end() && !stub) {
        differences.push_back(listed + "no instruction of the function's region is there");
        return;
    }
    if (row.kind == "poll" || row.kind == "nopoll") {
        auto const loop = g.polling_loop(*r, node->second);
        if (row.kind == "nopoll") {
            if (loop && !loop->address.empty())
                differences.push_back(name + "polling loop at " + at +
                                      " is fast-forwarded, the list says it is none");
            return;
        }
        if (!loop) {
            differences.push_back(name + "no polling loop at " + at + ", the list says one of " +
                                  values_text(row, false) + " cycles");
            return;
        }
        if (row.values.count(static_cast<std::uint32_t>(loop->cycles)) == 0)
            differences.push_back(name + "polling loop at " + at + " costs " +
                                  std::to_string(loop->cycles) + " cycles a pass, the list says " +
                                  values_text(row, false));
        // A register-relative address is tested when the loop runs.
        bool const skip = !loop->address.empty();
        if (!loop->run_time && !(skip ? row.skip : row.wait))
            differences.push_back(name + "polling loop at " + at + (skip ? " is" : " is not") +
                                  " fast-forwarded, the list says " + (row.skip ? "skip" : "wait"));
    } else if (row.kind == "raise") {
        std::set<int> const v = raisable_vectors(stub ? stub_insn : node->second.insn);
        bool raised = false;
        for (std::uint32_t want : row.values)
            raised = raised || v.count(static_cast<int>(want)) != 0;
        if (!raised) {
            std::string made;
            for (int x : v) made += (made.empty() ? "" : " ") + std::to_string(x);
            differences.push_back(name + "the instruction at " + at + " raises " +
                                  (made.empty() ? std::string("none") : made) + ", the list says " +
                                  values_text(row, false));
        }
    } else {
        Node const& n = node->second;
        if (n.flow != Flow::Call) {
            differences.push_back(name + "no call at " + at + ", the list says one");
            return;
        }
        Region const* callee = callee_of(g, n);
        if (!calls_as_listed(row, callee))
            differences.push_back(name + "the call at " + at + " goes to " + callee_text(callee) +
                                  ", the list says " + values_text(row, true));
    }
}

// Compares the rows that place polling loops, exceptions and call sites with
// what the generator made at those addresses; each row that differs gives
// its address to `places`, in the mapping of the function it names.
void check_sites(Generator const& g, std::vector<SiteRow> const& rows,
                 std::vector<std::string>& differences, std::vector<Place>& places) {
    for (SiteRow const& row : rows) {
        // A site the descriptions place at two addresses is as listed when
        // it is so at either.
        std::vector<std::string> found;
        bool matched = false;
        for (std::uint32_t address : row.addresses) {
            SiteRow one = row;
            one.address = address;
            std::size_t const before = found.size();
            check_site(g, one, found);
            matched = matched || found.size() == before;
        }
        if (matched) continue;
        differences.insert(differences.end(), found.begin(), found.end());
        bool is_start = false;
        Region const* r = site_function(g, row.function, is_start);
        for (std::uint32_t address : row.addresses) {
            if (r == nullptr) {
                places.push_back({address, 0});
                continue;
            }
            // A return row's place is the instruction that returns there, so
            // the code handed over is the code the row is about.
            Node const* n = row.kind == "return" ? returning_at(*r, address) : nullptr;
            bool const holds = row.kind == "return"
                                   ? n != nullptr
                                   : r->nodes.count(address) != 0 || r->stubs.count(address) != 0;
            if (!holds) {
                places.push_back(
                    {address, r->bank, static_cast<std::size_t>(r - g.regions.data())});
                continue;
            }
            places.push_back({n != nullptr ? n->insn.pc : address, r->bank});
        }
    }
}

// Compares what was generated with the 68000 lists in `dir`: each listed
// function's bound entries, the bound-entry counts and units, the call sites,
// polling loops and raisable exceptions of the counted functions, the hook
// list and the totals. Every difference goes into `out`/m68k_check.txt; false when any.
// The addresses that rows of single functions place differences at go to
// `places`; rows of a unit or of the whole are only reported.
bool check_m68k(Generator const& g, std::string const& dir, std::string const& out,
                std::vector<std::string>& differences, std::vector<Place>& places,
                std::string* error) {
    ListFile entries_list, expect;
    if (!read_list(dir + "/m68k_entries.txt", entries_list, error) ||
        !read_list(dir + "/m68k_expect.txt", expect, error)) {
        return false;
    }
    std::map<std::uint32_t, std::string> const table = entry_table(g);
    auto const code = rom_code(g);
    std::map<std::string, std::size_t> bound;  // by function name
    for (auto const& [key, name] : table) ++bound[name];
    auto bad_line = [&](std::string const& file, int line) {
        *error = dir + "/" + file + ":" + std::to_string(line) + ": expected hexadecimal fields";
        return false;
    };
    std::map<std::uint32_t, ListedKey> listed_keys;
    if (!read_listed_keys(dir, listed_keys, nullptr, error)) return false;
    // The name of the function a key names, empty when it is none.
    auto function_name = [&](std::uint32_t key) {
        auto const it = g.region_by_key.find(key);
        return it == g.region_by_key.end() ? std::string() : g.regions[it->second].name;
    };
    auto place = [&](std::string& text, std::uint32_t k) {
        text += " " + hex(k, k > 0xFFFFFFu ? 8 : 6);
        places.push_back({k & 0xFFFFFFu, k > 0xFFFFFFu ? static_cast<int>(k >> 24) - 1 : 0});
    };
    // A listed key is where the lists bind it: under `function`, or under the
    // other function they name for it.
    auto bound_as_listed = [&](std::uint32_t k, std::string const& function) {
        auto const made = table.find(k);
        if (made == table.end()) return false;
        if (made->second == function) return true;
        auto const listed = listed_keys.find(k);
        return listed != listed_keys.end() && listed->second.other != 0 &&
               made->second == function_name(listed->second.other);
    };
    for (auto const& [line, f] : entries_list.records) {
        std::uint32_t key = 0;
        (void)parse_hex(f[0], key);  // read by read_listed_keys
        std::string const name = "m68k function " + hex(key, key > 0xFFFFFFu ? 8 : 6);
        std::string const fn = function_name(key);
        if (fn.empty()) {
            differences.push_back(name + ": not generated");
            continue;
        }
        std::set<std::uint32_t> listed{key};
        for (std::size_t i = 1; i < f.size(); ++i) {
            std::uint32_t k = 0, other = 0;
            (void)parse_listed_key(f[i], k, other);
            listed.insert(k);
        }
        // The listed entries are those the table binds to the function: an
        // address shared with a lower function is listed there.
        std::string text;
        for (std::uint32_t k : listed) {
            if (!bound_as_listed(k, fn)) place(text, k);
        }
        if (!text.empty()) differences.push_back(name + ": entries lack" + text);
        text.clear();
        for (auto const& [k, bound_to] : table) {
            if (bound_to != fn || listed.count(k) != 0) continue;
            // Another row's key that the descriptions also bind here.
            auto const other = listed_keys.find(k);
            if (other != listed_keys.end() && other->second.other == key) continue;
            place(text, k);
        }
        if (!text.empty()) differences.push_back(name + ": entries have" + text + " besides");
    }
    std::set<std::uint32_t> hooks;
    // The functions of each unit that "bound" lines count, and what the list
    // says their call sites and polling loops are.
    std::map<std::size_t, std::set<std::size_t>> counted;
    // Each count may hold the values of two descriptions that disagree.
    std::map<std::size_t, std::map<std::string, std::set<std::size_t>>> listed_calls;
    std::map<std::size_t, std::set<std::size_t>> listed_inner, listed_polls;
    std::map<std::size_t, std::map<std::uint32_t, std::set<int>>> listed_raises;
    std::vector<SiteRow> sites;
    for (auto const& [line, f] : expect.records) {
        if (f[0] == "raises" && f.size() >= 4) {
            std::size_t unit = 0;
            std::uint32_t key = 0;
            if (!parse_count(f[1], unit) || !parse_hex(f[2], key))
                return bad_line("m68k_expect.txt", line);
            std::set<int>& vectors = listed_raises[unit][key];
            for (std::size_t i = 3; i < f.size(); ++i) {
                std::size_t v = 0;
                if (!parse_count(f[i], v) || v > 255) return bad_line("m68k_expect.txt", line);
                vectors.insert(static_cast<int>(v));
            }
        } else if ((f[0] == "calls" && f.size() == 4) || (f[0] == "inner" && f.size() == 3) ||
                   (f[0] == "polls" && f.size() == 3)) {
            std::size_t unit = 0;
            std::set<std::size_t> count;
            std::uint32_t callee = 0;
            bool const calls = f[0] == "calls";
            if (!parse_count(f[1], unit) || !parse_counts(f[calls ? 3 : 2], count) ||
                (calls && f[2] != "dynamic" && !parse_hex(f[2], callee))) {
                return bad_line("m68k_expect.txt", line);
            }
            if (calls) {
                listed_calls[unit][f[2] == "dynamic" ? f[2] : hex(callee)] = count;
            } else {
                (f[0] == "inner" ? listed_inner : listed_polls)[unit] = count;
            }
        } else if (f[0] == "accepts" && f.size() == 3) {
            std::uint32_t key = 0;
            std::set<std::size_t> counts;
            if (!parse_hex(f[1], key) || !parse_counts(f[2], counts))
                return bad_line("m68k_expect.txt", line);
            std::string const name = "m68k function " + f[1];
            auto const it = g.region_by_key.find(key);
            if (it == g.region_by_key.end()) {
                differences.push_back(name + ": not generated");
                continue;
            }
            std::size_t const made = switch_pcs(g.regions[it->second], table).size();
            if (counts.count(made) == 0) {
                differences.push_back(name + ": its switch accepts " + std::to_string(made) +
                                      " entries, the list says " + counts_text(counts));
            }
        } else if (f[0] == "binds" && f.size() >= 3) {
            // Keys past the count are some of those bound, read by read_listed_keys;
            // the entries of its stretches are bound to it as the table is made.
            std::uint32_t key = 0;
            std::set<std::size_t> counts;
            if (!parse_hex(f[1], key) || !parse_counts(f[2], counts))
                return bad_line("m68k_expect.txt", line);
            std::string const name = "m68k function " + f[1];
            std::string const fn = function_name(key);
            if (fn.empty()) {
                differences.push_back(name + ": not generated");
                continue;
            }
            std::size_t const made = bound[fn];
            if (counts.count(made) == 0) {
                differences.push_back(name + ": " + std::to_string(made) +
                                      " bound entries, the list says " + counts_text(counts));
            }
            std::string text;
            for (std::size_t i = 3; i < f.size(); ++i) {
                std::uint32_t k = 0, other = 0;
                if (is_span(f[i])) continue;
                (void)parse_listed_key(f[i], k, other);
                if (!bound_as_listed(k, fn)) place(text, k);
            }
            if (!text.empty()) differences.push_back(name + ": bound entries lack" + text);
        } else if (f[0] == "hook" && f.size() == 2) {
            std::uint32_t pc = 0;
            if (!parse_hex(f[1], pc)) return bad_line("m68k_expect.txt", line);
            hooks.insert(pc);
        } else if (f[0] == "bound" && f.size() == 4) {
            std::uint32_t key = 0;
            std::size_t unit = 0;
            std::set<std::size_t> counts;
            if (!parse_count(f[1], unit) || !parse_hex(f[2], key) || !parse_counts(f[3], counts))
                return bad_line("m68k_expect.txt", line);
            std::string const name = "m68k function " + f[2];
            auto const it = g.region_by_key.find(key);
            if (it == g.region_by_key.end()) {
                differences.push_back(name + ": not generated");
                continue;
            }
            if (it->second / kFunctionsPerUnit != unit) {
                differences.push_back(name + ": in unit " +
                                      std::to_string(it->second / kFunctionsPerUnit) +
                                      ", the list says " + std::to_string(unit));
            }
            counted[unit].insert(it->second);
            std::size_t const made = bound[g.regions[it->second].name];
            if (counts.count(made) == 0) {
                differences.push_back(name + ": " + std::to_string(made) +
                                      " bound entries, the list says " + counts_text(counts));
            }
        } else if ((f[0] == "poll" && f.size() == 5) || (f[0] == "nopoll" && f.size() == 3) ||
                   (f[0] == "raise" && f.size() == 4) ||
                   ((f[0] == "call" || f[0] == "return") && f.size() == 4)) {
            SiteRow row;
            row.line = line;
            row.kind = f[0];
            bool fields = parse_hex(f[1], row.function);
            for (std::string const& a : alternatives(f[2])) {
                std::uint32_t address = 0;
                fields = fields && parse_hex(a, address);
                row.addresses.push_back(address);
            }
            // Each alternative of the value field: a decimal count or vector, or
            // a callee's key or "dynamic".
            for (std::string const& a :
                 f[0] == "nopoll" ? std::vector<std::string>{} : alternatives(f[3])) {
                std::size_t value = 0;
                std::uint32_t callee = 0;
                bool const call = f[0] == "call" || f[0] == "return";
                if (call && a == "dynamic") {
                    row.dynamic = true;
                } else if (call) {
                    fields = fields && parse_hex(a, callee);
                    row.values.insert(callee);
                } else {
                    fields = fields && parse_count(a, value) && (f[0] == "poll" || value <= 255);
                    row.values.insert(static_cast<std::uint32_t>(value));
                }
            }
            if (f[0] == "poll") {
                for (std::string const& mode : alternatives(f[4])) {
                    row.skip = row.skip || mode == "skip";
                    row.wait = row.wait || mode == "wait";
                    fields = fields && (mode == "skip" || mode == "wait");
                }
            }
            if (!fields) {
                *error = dir + "/m68k_expect.txt:" + std::to_string(line) + ": expected " +
                         (f[0] == "poll"     ? "poll FUNCTION HEAD CYCLES skip|wait"
                          : f[0] == "nopoll" ? "nopoll FUNCTION HEAD"
                          : f[0] == "raise"  ? "raise FUNCTION PC VECTOR"
                          : f[0] == "call"   ? "call FUNCTION SITE CALLEE|dynamic"
                                             : "return FUNCTION RETURN CALLEE|dynamic");
                return false;
            }
            sites.push_back(row);
        } else {
            *error = dir + "/m68k_expect.txt:" + std::to_string(line) + ": unknown record";
            return false;
        }
    }
    check_sites(g, sites, differences, places);
    // Call sites are counted per region, so a call in code that several
    // regions hold counts once in each.
    for (auto const& [unit, functions] : counted) {
        std::string const name = "m68k unit " + std::to_string(unit);
        std::map<std::string, std::size_t> calls;
        std::size_t inner = 0, polls = 0;
        for (std::size_t i : functions) {
            Region const& r = g.regions[i];
            for (auto const& [pc, n] : r.nodes) {
                if (!g.polling_address(r, n).empty()) ++polls;
                if (n.flow != Flow::Call) continue;
                Region const* callee = callee_of(g, n);
                if (callee == nullptr) {
                    ++calls["dynamic"];
                } else if (functions.count(g.region_by_key.at(callee->key)) != 0) {
                    ++inner;
                } else {
                    ++calls[hex(callee->key)];
                }
            }
        }
        auto const listed = listed_calls.find(unit);
        bool const has_calls = listed != listed_calls.end() || listed_inner.count(unit) != 0;
        if (has_calls) {
            std::map<std::string, std::set<std::size_t>> const none;
            auto const& expected = listed != listed_calls.end() ? listed->second : none;
            std::set<std::string> callees;
            for (auto const& [callee, sites] : expected) callees.insert(callee);
            for (auto const& [callee, sites] : calls) callees.insert(callee);
            for (std::string const& callee : callees) {
                auto const e = expected.find(callee);
                auto const c = calls.find(callee);
                std::set<std::size_t> const want =
                    e == expected.end() ? std::set<std::size_t>{0} : e->second;
                std::size_t const made = c == calls.end() ? 0 : c->second;
                if (want.count(made) != 0) continue;
                std::string const what = callee == "dynamic" ? std::string("computed call sites")
                                                             : "direct call sites of " + callee;
                differences.push_back(name + ": " + std::to_string(made) + " " + what +
                                      ", the list says " + counts_text(want));
            }
        }
        auto const in = listed_inner.find(unit);
        if (in != listed_inner.end() && in->second.count(inner) == 0) {
            differences.push_back(name + ": " + std::to_string(inner) +
                                  " direct call sites between its functions, the list says " +
                                  counts_text(in->second));
        }
        auto const raised = listed_raises.find(unit);
        if (raised != listed_raises.end()) {
            auto text = [](std::set<int> const& v) {
                std::string t;
                // GCC 12 sees an overlapping copy in the inlined string concatenation (a
                // false -Wrestrict).
                QUARVEL_GCC_PRAGMA(GCC diagnostic push)
                QUARVEL_GCC_PRAGMA(GCC diagnostic ignored "-Wrestrict")
                for (int x : v) t += (t.empty() ? "" : " ") + std::to_string(x);
                QUARVEL_GCC_PRAGMA(GCC diagnostic pop)
                return t.empty() ? std::string("none") : t;
            };
            for (std::size_t i : functions) {
                Region const& r = g.regions[i];
                std::set<int> made;
                for (auto const& [pc, n] : r.nodes) {
                    std::set<int> const v = raisable_vectors(n.insn);
                    made.insert(v.begin(), v.end());
                }
                auto const e = raised->second.find(r.key);
                std::set<int> const want = e == raised->second.end() ? std::set<int>{} : e->second;
                if (made != want) {
                    differences.push_back("m68k function " + hex(r.key) + ": raises " + text(made) +
                                          ", the list says " + text(want));
                }
            }
            for (auto const& [key, vectors] : raised->second) {
                auto const it = g.region_by_key.find(key);
                if (it == g.region_by_key.end() || functions.count(it->second) == 0)
                    differences.push_back("m68k function " + hex(key) + ": raises " +
                                          text(vectors) + " in unit " + std::to_string(unit) +
                                          ", which does not count it");
            }
        }
        auto const p = listed_polls.find(unit);
        if (p != listed_polls.end() && p->second.count(polls) == 0) {
            differences.push_back(name + ": " + std::to_string(polls) +
                                  " polling loops, the list says " + counts_text(p->second));
        }
    }
    std::set<std::size_t> uncounted;
    for (auto const& [unit, count] : listed_inner) uncounted.insert(unit);
    for (auto const& [unit, count] : listed_polls) uncounted.insert(unit);
    for (auto const& [unit, calls] : listed_calls) uncounted.insert(unit);
    for (auto const& [unit, raises] : listed_raises) uncounted.insert(unit);
    for (std::size_t unit : uncounted) {
        if (counted.count(unit) == 0)
            differences.push_back("m68k unit " + std::to_string(unit) +
                                  ": the list counts no function of it");
    }
    if (hooks != std::set<std::uint32_t>(g.hooks.begin(), g.hooks.end()))
        differences.push_back("m68k hooks differ from the list's");
    std::size_t bytes = 0;
    for (auto const& [first, end] : code) bytes += end - first;
    std::pair<char const*, std::size_t> const counts[] = {
        {"functions", g.regions.size()},
        {"entries", table.size()},
        {"ranges", code.size()},
        {"bytes", bytes},
    };
    for (auto const& [what, made] : counts) {
        auto const it = expect.totals.find(what);
        if (it == expect.totals.end()) continue;
        // Where two readings of the descriptions give two totals, either is
        // no difference.
        std::set<std::size_t> values;
        bool const counted = parse_counts(it->second, values);
        if (!counted || values.count(made) == 0) {
            differences.push_back(std::string("m68k ") + what + ": " + std::to_string(made) +
                                  ", the list says " +
                                  (counted ? counts_text(values) : it->second));
        }
    }
    (void)out;
    return true;
}

// The check's report: every difference, then the functions handed over to
// the interpreter because of them.
bool write_m68k_report(Generator const& g, std::string const& dir, std::string const& out,
                       std::vector<std::string> const& differences, std::string* error) {
    std::string report = "# m68k functions checked against " + dir + ": " +
                         std::to_string(differences.size()) + " differences\n";
    for (std::string const& d : differences) report += d + "\n";
    if (!g.handed_over.empty()) {
        report += "# " + std::to_string(g.handed_over.size()) +
                  " functions hand over to the interpreter at these addresses:\n";
        for (std::size_t i : g.handed_over) {
            Region const& r = g.regions[i];
            // Appended piece by piece: GCC 12 takes "literal" + a temporary
            // string for an overlapping copy here (a false -Wrestrict).
            report += "handover ";
            report += hex(r.key, r.key > 0xFFFFFFu ? 8 : 6);
            for (std::uint32_t pc : r.stubs) {
                if (r.handovers.count(pc) == 0) continue;
                report += ' ';
                report += hex(pc);
            }
            report += '\n';
        }
    }
    return write_file(out + "/m68k_check.txt", report, error);
}

// The program's one tables file: the 68000 tables, then the SH-2 tables, in
// namespace recomp, defining what translated/recomp_tables.h declares. Only
// 68000 code gets g_rom_code rows: translated SH-2 functions are checked
// against the code in SDRAM one by one, so a patch needs no ROM rows for them.
// A C++ string literal holding `text`.
std::string quoted(std::string const& text) {
    std::string q = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') q += '\\';
        q += c;
    }
    return q + "\"";
}

// Where the check's reports are kept, when functions were handed over.
std::string check_report(Generator const& g, std::size_t sh2_handovers) {
    return g.handed_over.empty() && sh2_handovers == 0 ? std::string() : g.report_dir;
}

std::string program_tables(Generator const& g, std::map<std::uint32_t, std::string> const& entries,
                           std::vector<std::pair<std::uint32_t, std::uint32_t>> const& merged,
                           std::string const& sha1,
                           quarvel::translate_sh2::ProgramRows const& sh2) {
    std::ostringstream t;
    t << "// Generated by quarvel-translate; do not edit.\n"
      << "#include \"translated/recomp_tables.h\"\n\n";
    if (!entries.empty()) t << "#include \"recomp_m68k.h\"\n";
    if (sh2.function_count != 0) t << "#include \"recomp_sh2.h\"\n";
    t << "\nnamespace recomp {\n\nM68kEntry const g_m68k_entries[] = {\n";
    for (auto const& [key, name] : entries)
        t << "    {0x" << hex(key, 8) << "u, " << name << "},\n";
    t << "    {0, nullptr},\n};\nstd::uint64_t const g_m68k_entry_count = " << entries.size()
      << ";\n\nRomCodeRange const g_rom_code[] = {\n";
    for (auto const& [start, end] : merged)
        t << "    {0, 0x" << hex(start, 8) << "u, 0x" << hex(end - start, 8) << "u},\n";
    t << "    {0, 0, 0},\n};\nstd::uint64_t const g_rom_code_count = " << merged.size() << ";\n\n"
      << "char const* const g_rom_sha1 = \"" << sha1 << "\";\n\n"
      << "Sh2Entry const g_sh2_entries[] = {\n"
      << sh2.entries << "    {0xFFFFFFFFu, nullptr, 0, 0, 0},\n};\n"
      << "std::uint64_t const g_sh2_entry_count = " << sh2.entry_count << ";\n"
      << "std::uint64_t const g_sh2_function_count = " << sh2.function_count << ";\n\n"
      << "Sh2Range const g_sh2_ranges[] = {\n"
      << sh2.ranges << "    {0, 0, 0},\n};\n"
      << "std::uint64_t const g_sh2_range_count = " << sh2.range_count << ";\n\n"
      << "std::uint64_t const g_m68k_handover_count = " << g.handed_over.size() << ";\n"
      << "std::uint64_t const g_sh2_handover_count = " << sh2.handover_count << ";\n"
      << "char const* const g_check_report = " << quoted(check_report(g, sh2.handover_count))
      << ";\n\n}  // namespace recomp\n";
    return t.str();
}

// With `program`, the tables go into the program's one tables file together
// with the SH-2 rows it holds, instead of recomp_tables_m68k.cpp.
bool write_output(Generator const& g, std::string const& dir, std::string const& ns,
                  std::string const& sha1, std::size_t expected_units,
                  quarvel::translate_sh2::ProgramRows const* program,
                  std::chrono::steady_clock::time_point started, std::string* error) {
    std::size_t units = (g.regions.size() + kFunctionsPerUnit - 1) / kFunctionsPerUnit;
    if (expected_units != 0) {
        // The build names its unit files before the generator runs.
        if (units > expected_units) {
            *error = std::to_string(g.regions.size()) + " functions need " + std::to_string(units) +
                     " units, the build expects " + std::to_string(expected_units);
            return false;
        }
        units = expected_units;
    }
    std::ostringstream header;
    header << "#pragma once\n// Generated by quarvel-translate; do not edit.\n"
           << "#include \"runtime/recomp_dispatch.h\"\n\nnamespace " << ns << " {\n\n";
    for (Region const& r : g.regions) header << "int " << r.name << "(m68k::State* s);\n";
    header << "\n";
    if (program == nullptr) {
        header << "extern recomp::M68kEntry const g_m68k_entries[];\n"
               << "extern std::uint64_t const g_m68k_entry_count;\n"
               << "extern recomp::RomCodeRange const g_rom_code[];\n"
               << "extern std::uint64_t const g_rom_code_count;\n"
               << "extern char const* const g_rom_sha1;\n";
    }
    header << "inline constexpr std::size_t kM68kFunctionCount = " << g.regions.size() << ";\n"
           << "inline constexpr std::size_t kM68kUnitCount = " << units << ";\n";
    if (program == nullptr) {
        header << "// The tables as the dispatch takes them.\n"
               << "[[nodiscard]] quarvel::RecompTables m68k_tables();\n";
    }
    header << "\n}  // namespace " << ns << "\n";
    if (!write_file(dir + "/recomp_m68k.h", header.str(), error)) return false;

    std::map<std::uint32_t, std::string> const entries = entry_table(g);
    for (std::size_t u = 0; u < units; ++u) {
        std::ostringstream o;
        o << "// Generated by quarvel-translate; do not edit.\n#include <cstdint>\n\n"
          << "#include \"runtime/m68k.h\"\n#include \"runtime/m68k_ops.h\"\n"
          << "#include \"recomp_m68k.h\"\n\nnamespace " << ns << " {\n\n";
        // Units past the last function hold none.
        std::size_t const first = std::min(g.regions.size(), u * kFunctionsPerUnit);
        std::size_t const last = std::min(g.regions.size(), (u + 1) * kFunctionsPerUnit);
        for (std::size_t i = first; i < last; ++i)
            emit_function(g, g.regions[i], switch_pcs(g.regions[i], entries), o);
        o << "}  // namespace " << ns << "\n";
        if (!write_file(dir + "/" + unit_name(u) + ".cpp", o.str(), error)) return false;
        double const seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf(
            "quarvel-translate: 68000 unit %zu of %zu written (%zu functions, %zu of %zu in all, "
            "%.1f s)\n",
            u + 1, units, last - first, last, g.regions.size(), seconds);
        std::fflush(stdout);
    }

    std::vector<std::pair<std::uint32_t, std::uint32_t>> const merged = rom_code(g);
    if (program != nullptr)
        return write_file(dir + "/recomp_tables.cpp",
                          program_tables(g, entries, merged, sha1, *program), error);
    std::ostringstream t;
    t << "// Generated by quarvel-translate; do not edit.\n#include \"recomp_m68k.h\"\n\n"
      << "namespace " << ns << " {\n\nrecomp::M68kEntry const g_m68k_entries[] = {\n";
    for (auto const& [key, name] : entries)
        t << "    {0x" << hex(key, 8) << "u, " << name << "},\n";
    t << "    {0, nullptr},\n};\nstd::uint64_t const g_m68k_entry_count = " << entries.size()
      << ";\n\nrecomp::RomCodeRange const g_rom_code[] = {\n";
    for (auto const& [start, end] : merged) {
        t << "    {0, 0x" << hex(start, 8) << "u, 0x" << hex(end - start, 8) << "u},\n";
    }
    t << "    {0, 0, 0},\n};\nstd::uint64_t const g_rom_code_count = " << merged.size() << ";\n\n"
      << "char const* const g_rom_sha1 = \"" << sha1 << "\";\n\n"
      << "quarvel::RecompTables m68k_tables() {\n    quarvel::RecompTables t;\n"
      << "    t.m68k_entries = {g_m68k_entries, g_m68k_entry_count};\n"
      << "    t.rom_code = {g_rom_code, g_rom_code_count};\n    t.rom_sha1 = g_rom_sha1;\n"
      << "    t.m68k_handovers = " << g.handed_over.size() << ";\n"
      << "    t.check_report = " << quoted(check_report(g, 0)) << ";\n"
      << "    return t;\n}\n\n}  // namespace " << ns << "\n";
    return write_file(dir + "/recomp_tables_m68k.cpp", t.str(), error);
}

int usage() {
    std::fputs(
        "usage: quarvel-translate (--image FILE | --chunks FILE) (--starts FILE | --coverage "
        "FILE) [--hooks FILE] --out DIR [--namespace NAME] [--units N] [--cap N] "
        "[--program]\n",
        stderr);
    std::fputs(quarvel::translate_sh2::usage_text(), stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    auto const started = std::chrono::steady_clock::now();
    std::string image_path, chunks_path, starts_path, coverage_path, hooks_path, out, ns = "recomp";
    std::size_t cap = 0;
    std::size_t units = 0;
    bool program = false;
    quarvel::translate_sh2::Options sh2_options;
    sh2_options.started = started;
    for (int i = 1; i < argc; ++i) {
        std::string const a = argv[i];
        if (a == "--program") {
            program = true;
            continue;
        }
        if (i + 1 >= argc) return usage();
        std::string const v = argv[++i];
        if (a == "--image") {
            image_path = v;
        } else if (a == "--chunks") {
            chunks_path = v;
        } else if (a == "--starts") {
            starts_path = v;
        } else if (a == "--coverage") {
            coverage_path = v;
        } else if (a == "--hooks") {
            hooks_path = v;
        } else if (a == "--out") {
            out = v;
        } else if (a == "--namespace") {
            ns = v;
        } else if (a == "--units" || a == "--cap") {
            std::size_t& count = a == "--units" ? units : cap;
            if (!parse_count(v, count)) {
                std::fprintf(stderr, "quarvel-translate: %s takes a whole number, not \"%s\"\n",
                             a.c_str(), v.c_str());
                return 2;
            }
        } else {
            bool known = false;
            std::string option_error;
            if (!quarvel::translate_sh2::take_option(a, v, sh2_options, known, &option_error)) {
                if (known) std::fprintf(stderr, "quarvel-translate: %s\n", option_error.c_str());
                return usage();
            }
        }
    }
    bool const m68k_wanted = !starts_path.empty() || !coverage_path.empty();
    if ((image_path.empty() == chunks_path.empty()) ||
        (m68k_wanted && !starts_path.empty() && !coverage_path.empty()) ||
        (!m68k_wanted && !sh2_options.requested()) || out.empty() ||
        (sh2_options.requested() && image_path.empty())) {
        return usage();
    }
    if (program && (ns != "recomp" || image_path.empty())) {
        std::fputs(
            "quarvel-translate: --program translates a ROM image (--image) into namespace "
            "recomp\n",
            stderr);
        return 2;
    }
    Generator g;
    g.cap = cap;
    std::string error;
    std::string sha1;
    if (!image_path.empty()) {
        std::ifstream in(image_path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "quarvel-translate: cannot read %s\n", image_path.c_str());
            return 1;
        }
        g.image.rom.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        sha1 = quarvel::sha1_hex(g.image.rom.data(), g.image.rom.size());
    } else if (!load_chunks(chunks_path, g.image, &error)) {
        std::fprintf(stderr, "quarvel-translate: %s\n", error.c_str());
        return 1;
    }
    quarvel::translate_sh2::ProgramRows sh2_rows;
    if (sh2_options.requested()) {
        std::vector<std::string> sh2_warnings;
        bool const done =
            quarvel::translate_sh2::generate(sh2_options, g.image.rom, out, ns, sha1, sh2_warnings,
                                             &error, program ? &sh2_rows : nullptr);
        for (std::string const& w : sh2_warnings)
            std::fprintf(stderr, "quarvel-translate: %s\n", w.c_str());
        if (!done) {
            std::fprintf(stderr, "quarvel-translate: %s\n", error.c_str());
            return 1;
        }
        if (!m68k_wanted && !program) return 0;
    }
    // The program's 68000 code carries the game patches' hooks unless told otherwise.
    if (program && hooks_path.empty())
        g.hooks.assign(quarvel::patches::kM68kHooks.begin(), quarvel::patches::kM68kHooks.end());
    bool const ok =
        (!m68k_wanted ||
         (starts_path.empty() ? read_m68k_starts(coverage_path, true, g.starts, &error)
                              : read_m68k_starts(starts_path, false, g.starts, &error))) &&
        (hooks_path.empty() || load_hooks(hooks_path, g, &error));
    if (!ok) {
        std::fprintf(stderr, "quarvel-translate: %s\n", error.c_str());
        return 1;
    }
    g.degrade = sh2_options.degrade && !sh2_options.check_dir.empty();
    if (!g.build(&error)) {  // starts without code are only warned about
        std::fprintf(stderr, "quarvel-translate: %s\n", error.c_str());
        return 1;
    }
    // A long list of the same warning says no more than its first lines and a count.
    constexpr std::size_t kWarningsShown = 10;
    for (std::size_t i = 0; i < g.warnings.size() && i < kWarningsShown; ++i)
        std::fprintf(stderr, "quarvel-translate: %s\n", g.warnings[i].c_str());
    if (g.warnings.size() > kWarningsShown) {
        std::fprintf(stderr, "quarvel-translate: and %zu more warnings\n",
                     g.warnings.size() - kWarningsShown);
    }
    if (!sh2_options.check_dir.empty()) {
        std::vector<std::string> differences;
        std::vector<Place> places;
        if (!load_listed_owners(sh2_options.check_dir, g, &error)) {
            std::fprintf(stderr, "quarvel-translate: %s\n", error.c_str());
            return 1;
        }
        g.add_listed_entries();
        if (!check_m68k(g, sh2_options.check_dir, out, differences, places, &error)) {
            std::fprintf(stderr, "quarvel-translate: %s\n", error.c_str());
            return 1;
        }
        differences.insert(differences.begin(), g.overgrown.begin(), g.overgrown.end());
        for (std::size_t i = 0; i < differences.size() && i < kWarningsShown; ++i)
            std::fprintf(stderr, "quarvel-translate: %s\n", differences[i].c_str());
        if (sh2_options.degrade) {
            // The shrunk regions leave the table only now, so that the check
            // above compared what they would have bound.
            for (std::size_t i = 0; i < g.regions.size(); ++i) {
                if (g.regions[i].overgrown) g.handed_over.insert(i);
            }
            for (Place const& p : places) {
                if (p.function != Place::kAnyFunction) {
                    g.handed_over.insert(p.function);
                } else {
                    (void)g.hand_over(p.pc, p.bank);
                }
            }
            g.report_dir = sh2_options.report_dir;
        }
        if (!write_m68k_report(g, sh2_options.check_dir, out, differences, &error)) {
            std::fprintf(stderr, "quarvel-translate: %s\n", error.c_str());
            return 1;
        }
        if (!differences.empty() && !sh2_options.degrade) {
            std::fprintf(stderr,
                         "quarvel-translate: %zu differences from the m68k lists, listed in "
                         "%s/m68k_check.txt\n",
                         differences.size(), out.c_str());
            return 1;
        }
        if (!differences.empty()) {
            std::printf(
                "quarvel-translate: %zu differences from the m68k lists: %zu 68000 functions hand "
                "over to the interpreter there (report: %s/m68k_check.txt)\n",
                differences.size(), g.handed_over.size(), sh2_options.report_dir.c_str());
        }
    }
    if (!write_output(g, out, ns, sha1, units, program ? &sh2_rows : nullptr, started, &error)) {
        std::fprintf(stderr, "quarvel-translate: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
