#pragma once
// Reading a cached record's extension words: shared by the decoder and the
// interpreter, which inlines it on its hot path.
#include <cstdint>
#include <cstring>

#include "runtime/m68k.h"

namespace m68k::fill {

inline int popcount16(std::uint32_t v) {
    int n = 0;
    for (v &= 0xFFFF; v != 0; v &= v - 1) ++n;
    return n;
}

// Reads the extension words of an operand whose mode is already known; false
// when a brief extension word carries bits of later processors.
template <typename R>
inline bool read_ea_ext(R& rd, int size, Ea& ea) {
    switch (ea.mode) {
        case EaMode::Disp16: ea.disp = static_cast<std::int16_t>(rd.word()); return true;
        case EaMode::Index8:
        case EaMode::PcIndex8: {
            std::uint32_t const at = rd.pos;
            std::uint32_t const ext = rd.word();
            // Scale and full-format extension words belong to later processors.
            if ((ext & 0x0700) != 0) return false;
            ea.index = static_cast<std::uint8_t>(ext >> 12);
            ea.index_long = (ext >> 11) & 1;
            ea.disp = static_cast<std::int8_t>(ext & 0xFF);
            if (ea.mode == EaMode::PcIndex8) ea.value = at + static_cast<std::uint32_t>(ea.disp);
            return true;
        }
        case EaMode::AbsShort:
            ea.value = static_cast<std::uint32_t>(static_cast<std::int16_t>(rd.word()));
            return true;
        case EaMode::AbsLong: {
            std::uint32_t const high = rd.word();
            ea.value = high << 16 | rd.word();
            return true;
        }
        case EaMode::PcDisp16: {
            std::uint32_t const at = rd.pos;
            ea.disp = static_cast<std::int16_t>(rd.word());
            ea.value = at + static_cast<std::uint32_t>(ea.disp);
            return true;
        }
        case EaMode::Immediate:
            if (size == 4) {
                std::uint32_t const high = rd.word();
                ea.value = high << 16 | rd.word();
            } else if (size == 2) {
                ea.value = rd.word();
            } else {
                ea.value = rd.word() & 0xFF;
            }
            return true;
        default: return true;
    }
}

// Extension words of a cached record, read in the order of the instruction
// format; false when they make the instruction invalid.
template <typename R>
inline bool fill_ext(R& rd, Insn& in) {
    switch (in.op) {
        case Op::OriCcr:
        case Op::AndiCcr:
        case Op::EoriCcr: in.imm = rd.word() & 0xFF; return true;
        case Op::OriSr:
        case Op::AndiSr:
        case Op::EoriSr:
        case Op::Stop: in.imm = rd.word(); return true;
        case Op::Link:
            in.imm = static_cast<std::uint32_t>(static_cast<std::int16_t>(rd.word()));
            return true;
        case Op::Bra:
        case Op::Bsr:
        case Op::Bcc:
            if (in.size == 2) {
                in.target =
                    in.pc + 2 + static_cast<std::uint32_t>(static_cast<std::int16_t>(rd.word()));
            } else {
                in.target = in.pc + 2 +
                            static_cast<std::uint32_t>(static_cast<std::int8_t>(in.opcode & 0xFF));
            }
            return true;
        case Op::Dbcc:
            in.target =
                in.pc + 2 + static_cast<std::uint32_t>(static_cast<std::int16_t>(rd.word()));
            return true;
        case Op::Addq:
        case Op::Subq:
        case Op::Moveq:
        case Op::Asl:
        case Op::Asr:
        case Op::Lsl:
        case Op::Lsr:
        case Op::Roxl:
        case Op::Roxr:
        case Op::Rol:
        case Op::Ror:
            return read_ea_ext(rd, in.size, in.dst);  // the count or quick data is in the opcode
        case Op::MovemToMem:
        case Op::MovemToReg:
            in.imm = rd.word();
            in.cycles =
                static_cast<std::int16_t>(in.cycles + popcount16(in.imm) * (in.size == 4 ? 8 : 4));
            return read_ea_ext(rd, in.size, in.op == Op::MovemToMem ? in.dst : in.src);
        case Op::Btst:
        case Op::Bchg:
        case Op::Bclr:
        case Op::Bset:
            if (in.src.mode == EaMode::Immediate) {
                std::uint32_t const number = rd.word();
                if ((number & 0xFF00) != 0) return false;
                in.src.value = number;
            }
            return read_ea_ext(rd, in.size, in.dst);
        case Op::Jsr:
        case Op::Jmp:
            if (!read_ea_ext(rd, 4, in.src)) return false;
            if (in.src.mode == EaMode::AbsShort || in.src.mode == EaMode::AbsLong ||
                in.src.mode == EaMode::PcDisp16) {
                in.target = in.src.value;
            }
            return true;
        default: return read_ea_ext(rd, in.size, in.src) && read_ea_ext(rd, in.size, in.dst);
    }
}

struct BusReader {
    State* s;
    std::uint32_t pos;

    std::uint32_t word() {
        std::uint32_t const w = rd<2>(s, pos);
        pos += 2;
        return w;
    }
};

// The guest word at `at` in a page's host memory.
inline std::uint32_t page_word(std::uint8_t const* at) {
    std::uint16_t w;
    std::memcpy(&w, at, 2);
    return be16(w);
}

// Words straight from host memory that the bus maps at `pos` onward.
struct PageReader {
    std::uint8_t const* at;
    std::uint32_t pos;

    std::uint32_t word() {
        std::uint32_t const w = page_word(at);
        at += 2;
        pos += 2;
        return w;
    }
};

// decode_fill(): a record copied from the table with its pc set.
inline bool fill(State* s, Insn* insn) {
    BusReader reader{s, insn->pc + 2};
    if (!fill_ext(reader, *insn)) return decode(insn->pc, fetch_bus, s, insn);
    return true;
}

}  // namespace m68k::fill
