#pragma once
// One record of the shared SH-2 vectors moved to another address: the
// translator takes code only in SDRAM, while the records sit anywhere in the
// 32-bit space. Moving the code by `delta` moves what the code computes from
// its own address (the program counter, PR after a call, MOVA's R0, the
// PC-relative literal, relative branch targets) and nothing else.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/sh2.h"

namespace sh2_vector_move {

struct Registers {
    std::uint32_t r[16] = {};
    std::uint32_t pc = 0, pr = 0, gbr = 0, vbr = 0, sr = 0, mach = 0, macl = 0;
};

struct Word {
    std::uint32_t address = 0;
    std::uint16_t value = 0;
};

struct Data {
    char kind = 'r';            // 'r' read, 'w' write
    std::uint32_t address = 0;  // aligned to the size, as the interpreter makes it
    int size = 0;
    std::uint32_t value = 0;
};

struct Moved {
    std::uint32_t code = 0;  // the first code word's address (the record's initial PC)
    Registers initial;
    Registers final;
    sh2::Op op = sh2::Op::Invalid;  // the instruction under test
    std::vector<Word> fetches;      // the fetched words, at their even addresses
    std::vector<bool> relative;     // per fetch: moves with the code
    std::vector<Data> data;         // the data accesses in order
    bool literal = false;           // data[0] is a PC-relative literal read
    bool stopper_moves = false;     // the final PC moves with the code
};

inline Registers registers_of(nlohmann::json const& j) {
    Registers regs;
    for (int k = 0; k < 16; ++k) regs.r[k] = j.at("r").at(k).get<std::uint32_t>();
    regs.pc = j.at("pc").get<std::uint32_t>();
    regs.pr = j.at("pr").get<std::uint32_t>();
    regs.gbr = j.at("gbr").get<std::uint32_t>();
    regs.vbr = j.at("vbr").get<std::uint32_t>();
    regs.sr = j.at("sr").get<std::uint32_t>();
    regs.mach = j.at("mach").get<std::uint32_t>();
    regs.macl = j.at("macl").get<std::uint32_t>();
    return regs;
}

// JMP, JSR and RTS go to a register's address, which stays; every other
// target is relative to the code.
[[nodiscard]] constexpr bool absolute_transfer(sh2::Op op) {
    return op == sh2::Op::Jmp || op == sh2::Op::Jsr || op == sh2::Op::Rts;
}

// MOVA and MOV.L @(disp,PC) round the address down to a long: a move keeps
// the code's address modulo 4 for them.
[[nodiscard]] constexpr bool long_aligned(sh2::Op op) {
    return op == sh2::Op::Mova || op == sh2::Op::MovLLoadPc;
}

// The record as it is, `delta` 0, or moved by `delta`.
inline Moved move(nlohmann::json const& record, std::uint32_t delta) {
    Moved m;
    m.initial = registers_of(record.at("initial"));
    m.final = registers_of(record.at("final"));
    std::uint32_t const pc = m.initial.pc;
    auto const opcode = record.at("opcode").get<std::uint16_t>();
    m.op = sh2::decode(pc + 2, opcode).op;
    m.literal = m.op == sh2::Op::MovWLoadPc || m.op == sh2::Op::MovLLoadPc;
    m.stopper_moves = !absolute_transfer(m.op);
    for (auto const& t : record.at("transactions")) {
        std::string const kind = t.at(0).get<std::string>();
        auto address = t.at(1).get<std::uint32_t>();
        int const size = t.at(2).get<int>();
        auto const value = t.at(3).get<std::uint32_t>();
        if (kind == "f") {
            address &= ~1u;
            // Everything but the target of a jump to a register's address,
            // which is the fourth fetch.
            bool const moves = !(absolute_transfer(m.op) && m.fetches.size() == 3);
            m.fetches.push_back(
                {moves ? address + delta : address, static_cast<std::uint16_t>(value)});
            m.relative.push_back(moves);
        } else {
            address &= ~static_cast<std::uint32_t>(size - 1);
            if (m.literal && kind == "r") address += delta;
            m.data.push_back({kind == "r" ? 'r' : 'w', address, size, value});
        }
    }
    m.code = pc + delta;
    m.initial.pc += delta;
    if (m.stopper_moves) m.final.pc += delta;
    if (m.op == sh2::Op::Bsr || m.op == sh2::Op::Bsrf || m.op == sh2::Op::Jsr) m.final.pr += delta;
    if (m.op == sh2::Op::Mova) m.final.r[0] += delta;
    return m;
}

}  // namespace sh2_vector_move
