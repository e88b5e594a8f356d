// Turns the shared SH-2 per-instruction vectors into the translator's inputs:
// SDRAM images, each holding the records of FILES_PER_IMAGE op files in the
// order given (image_0 the first ones), and their region starts. Every record
// is moved into SDRAM; records whose code words, branch targets and stopper
// agree at one address share it, and so share one translated function (most
// records of a file differ only in their registers). Words no record places are
// SLEEP, which the translator leaves to the interpreter, so every path of a
// region ends at the first word its records do not execute; each record's
// stopper is a SLEEP too, so that its function returns right there.
//
// A place file gives, per record in file order, the address its code was
// moved to, or "-" and why it was left out.
//
// translate_sh2_vector_maker DATA_DIR OUT_DIR FILES_PER_IMAGE STEM...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/testdata.h"
#include "tests/translate_sh2_vector_move.h"

namespace {

using sh2_vector_move::Moved;

constexpr std::uint32_t kSdram = 0x06000000u;
constexpr std::uint32_t kSdramEnd = 0x06040000u;
constexpr std::uint32_t kFirstSlot = kSdram + 0x1000;  // room for backward branches
constexpr std::uint32_t kSlot = 16;
constexpr std::uint32_t kLastSlot = kSdramEnd - 0x2000;  // room for forward branches and literals
constexpr std::uint16_t kSleep = 0x001B;

[[nodiscard]] bool in_sdram(std::uint32_t a) { return a >= kSdram && a < kSdramEnd; }

// What the image holds at a word: an instruction word, or a literal the
// records read at run time (any value; no code may go there).
struct Cell {
    bool literal = false;
    std::uint16_t value = 0;
};

// The words one record needs at its moved address.
struct Needs {
    std::vector<std::pair<std::uint32_t, std::uint16_t>> words;  // code and stopper
    std::vector<std::uint32_t> literal;                          // literal words
};

struct Group {
    std::uint16_t opcode = 0;
    std::uint32_t phase = 0;  // the code's address modulo 4, where it matters
    std::uint32_t start = 0;
};

struct File {
    std::map<std::uint32_t, Cell> image;  // by word address
    std::vector<Group> groups;
    std::map<std::uint32_t, std::vector<std::uint32_t>> starts_of;  // by instruction and phase
    std::uint32_t next_slot = kFirstSlot;

    [[nodiscard]] bool fits(Needs const& n) const {
        for (auto const& [a, v] : n.words) {
            auto const it = image.find(a);
            if (it != image.end() && (it->second.literal || it->second.value != v)) return false;
        }
        for (std::uint32_t a : n.literal) {
            auto const it = image.find(a);
            if (it != image.end() && !it->second.literal) return false;
        }
        return true;
    }
    void take(Needs const& n) {
        for (auto const& [a, v] : n.words) image[a] = Cell{false, v};
        for (std::uint32_t a : n.literal) image[a] = Cell{true, 0};
    }
};

struct Span {
    std::uint32_t address;
    std::uint32_t size;
};

[[nodiscard]] bool overlaps(Span const& a, Span const& b) {
    return a.address < b.address + b.size && b.address < a.address + a.size;
}

// Why the record cannot be run at its moved place, or empty; `needs` gets
// the words the image must hold for it.
std::string check(Moved const& m, Needs& needs) {
    needs = {};
    std::vector<Span> moved;
    std::vector<Span> fixed;
    for (std::size_t i = 0; i < m.fetches.size(); ++i) {
        std::uint32_t const a = m.fetches[i].address;
        if (!m.relative[i]) {
            if (in_sdram(a)) return "the jump target lies in SDRAM";
            fixed.push_back({a, 2});
            continue;
        }
        moved.push_back({a, 2});
        if (in_sdram(a)) needs.words.emplace_back(a, m.fetches[i].value);
    }
    std::uint32_t const stop = m.final.pc & ~1u;
    if (m.stopper_moves) {
        moved.push_back({stop, 4});
        if (in_sdram(stop)) needs.words.emplace_back(stop, kSleep);
    } else {
        if (in_sdram(stop)) return "the jump target lies in SDRAM";
        fixed.push_back({stop, 4});
    }
    for (std::size_t i = 0; i < m.data.size(); ++i) {
        auto const& d = m.data[i];
        Span const s{d.address, static_cast<std::uint32_t>(d.size)};
        if (m.literal && i == 0) {
            if (!in_sdram(d.address) || !in_sdram(d.address + s.size - 1))
                return "the literal lies outside SDRAM";
            for (std::uint32_t w = d.address & ~1u; w < d.address + s.size; w += 2)
                needs.literal.push_back(w);
            moved.push_back(s);
        } else {
            fixed.push_back(s);
        }
    }
    for (Span const& f : fixed) {
        for (Span const& v : moved) {
            if (overlaps(f, v)) return "a data access or jump target meets the moved code";
        }
    }
    if (!in_sdram(m.code) || !in_sdram(m.code + 7)) return "the code lies outside SDRAM";
    return {};
}

bool write_file(File const& f, std::string const& image_stem) {
    std::uint32_t end = kSdram;
    for (auto const& [a, c] : f.image) end = std::max(end, a + 2);
    std::vector<std::uint8_t> bytes(end - kSdram);
    for (std::size_t k = 0; k + 1 < bytes.size(); k += 2) {
        bytes[k] = kSleep >> 8;
        bytes[k + 1] = kSleep & 0xFF;
    }
    for (auto const& [a, c] : f.image) {
        if (c.literal) continue;
        bytes[a - kSdram] = static_cast<std::uint8_t>(c.value >> 8);
        bytes[a - kSdram + 1] = static_cast<std::uint8_t>(c.value);
    }
    std::ofstream image(image_stem + ".bin", std::ios::binary);
    image.write(reinterpret_cast<char const*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    std::ofstream starts(image_stem + ".starts");
    std::vector<std::uint32_t> sorted;
    for (Group const& g : f.groups) sorted.push_back(g.start);
    std::sort(sorted.begin(), sorted.end());
    for (std::uint32_t a : sorted) starts << std::hex << a << '\n';
    return static_cast<bool>(image) && static_cast<bool>(starts);
}

// Moves the record to the first place that suits it: the address of a
// function with the same instruction whose words agree, else a new slot.
// Returns the address in hexadecimal, or "- " and why the record cannot move.
std::string place(nlohmann::json const& record, File& file) {
    Moved const at_home = sh2_vector_move::move(record, 0);
    std::uint32_t const pc = at_home.code;
    auto const opcode = record.at("opcode").get<std::uint16_t>();
    std::uint32_t const phase = sh2_vector_move::long_aligned(at_home.op) ? (pc & 3u) : 0u;
    Needs needs;
    std::string why;
    auto try_at = [&](std::uint32_t start) {
        Moved const m = sh2_vector_move::move(record, start - pc);
        why = check(m, needs);
        return why.empty() && file.fits(needs);
    };
    std::uint32_t const key = std::uint32_t{opcode} << 2 | phase;
    std::uint32_t placed = 0;
    for (std::uint32_t start : file.starts_of[key]) {
        if (try_at(start)) {
            placed = start;
            break;
        }
    }
    int refused = 0;  // places where the record itself cannot run
    for (std::uint32_t slot = file.next_slot; placed == 0 && slot < kLastSlot && refused < 64;
         slot += kSlot) {
        // A new slot must be free from its first word to its stopper.
        bool free = true;
        for (std::uint32_t a = slot; a < slot + kSlot; a += 2)
            free = free && file.image.count(a) == 0;
        if (!free) continue;
        if (!try_at(slot + phase)) {
            if (!why.empty()) ++refused;
            continue;
        }
        placed = slot + phase;
        file.groups.push_back({opcode, phase, placed});
        file.starts_of[key].push_back(placed);
        if (slot == file.next_slot) file.next_slot = slot + kSlot;
    }
    if (placed == 0) return "- " + (why.empty() ? std::string("no free place in SDRAM") : why);
    file.take(needs);
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(placed));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fputs("usage: translate_sh2_vector_maker DATA_DIR OUT_DIR FILES_PER_IMAGE STEM...\n",
                   stderr);
        return 2;
    }
    std::string const data = argv[1];
    std::string const out = argv[2];
    {
        // The hooked PCs of every image: none.
        std::ofstream hooks(out + "/hooks.txt");
        if (!hooks) return 1;
    }
    char* end = nullptr;
    unsigned long const per_image = std::strtoul(argv[3], &end, 10);
    if (end == nullptr || *end != '\0' || per_image == 0) {
        std::fprintf(stderr, "translate_sh2_vector_maker: bad files-per-image count %s\n", argv[3]);
        return 2;
    }
    int const stems = argc - 4;
    for (int first = 0; first < stems; first += static_cast<int>(per_image)) {
        File file;
        std::string const image = out + "/image_" + std::to_string(first / per_image);
        int const last = std::min(stems, first + static_cast<int>(per_image));
        for (int i = first; i < last; ++i) {
            std::string const stem = argv[4 + i];
            std::ofstream places(out + "/" + stem + ".places");
            std::string error;
            bool const ok = quarvel::testing::read_gz_lines(
                data + "/" + stem + ".jsonl.gz",
                [&](std::string_view line) {
                    auto const record = nlohmann::json::parse(line);
                    std::string const where = place(record, file);
                    places << where << '\n';
                    return true;
                },
                &error);
            if (!ok || !places) {
                std::fprintf(stderr, "translate_sh2_vector_maker: %s: %s\n", stem.c_str(),
                             error.empty() ? "cannot write the place file" : error.c_str());
                return 1;
            }
        }
        if (!write_file(file, image)) {
            std::fprintf(stderr, "translate_sh2_vector_maker: cannot write %s\n", image.c_str());
            return 1;
        }
        std::printf("%s: %zu functions\n", image.c_str(), file.groups.size());
    }
    return 0;
}
