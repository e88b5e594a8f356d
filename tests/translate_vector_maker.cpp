// Turns the shared 68000 per-instruction vectors into the translator's inputs
// for one-instruction functions: per op file a chunk image holding every
// record's instruction bytes at its own address and the records' start PCs.
// Records whose start or bytes clash with an earlier record of the same file
// go to one extra image shared by all files. A batch file tells the test which
// image each record went to.
//
// translate_vector_maker DATA_DIR OUT_DIR STEM...
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/m68k.h"
#include "tests/support/testdata.h"

namespace {

// A record's memory as the interpreter test sees it: unlisted bytes are 0.
struct RecordMemory {
    std::map<std::uint32_t, std::uint8_t> ram;
    std::set<std::uint32_t> fetched;  // words the decoder read
    [[nodiscard]] std::uint8_t at(std::uint32_t address) const {
        auto const it = ram.find(address & 0xFFFFFFu);
        return it == ram.end() ? 0 : it->second;
    }
};

std::uint16_t fetch_record(void* context, std::uint32_t address) {
    auto& m = *static_cast<RecordMemory*>(context);
    m.fetched.insert(address & 0xFFFFFFu);
    return static_cast<std::uint16_t>(m.at(address) << 8 | m.at(address + 1));
}

struct Image {
    std::set<std::uint32_t> starts;
    std::map<std::uint32_t, std::uint8_t> bytes;

    [[nodiscard]] bool fits(std::uint32_t start,
                            std::map<std::uint32_t, std::uint8_t> const& more) const {
        if (starts.count(start) != 0) return false;
        for (auto const& [address, value] : more) {
            auto const it = bytes.find(address);
            if (it != bytes.end() && it->second != value) return false;
        }
        return true;
    }

    void add(std::uint32_t start, std::map<std::uint32_t, std::uint8_t> const& more) {
        starts.insert(start);
        bytes.insert(more.begin(), more.end());
    }
};

bool write_image(Image const& image, std::string const& stem) {
    std::ofstream chunks(stem + ".chunks");
    std::ofstream starts(stem + ".starts");
    // One line per run of consecutive bytes.
    std::uint32_t run_start = 0;
    std::string run;
    std::uint32_t expected = 0;
    auto flush = [&]() {
        if (!run.empty()) chunks << std::hex << run_start << ' ' << run << '\n';
        run.clear();
    };
    for (auto const& [address, value] : image.bytes) {
        if (run.empty() || address != expected) {
            flush();
            run_start = address;
        }
        char text[3];
        std::snprintf(text, sizeof text, "%02X", value);
        run += text;
        expected = address + 1;
    }
    flush();
    for (std::uint32_t pc : image.starts) starts << std::hex << pc << '\n';
    return static_cast<bool>(chunks) && static_cast<bool>(starts);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: translate_vector_maker DATA_DIR OUT_DIR STEM...\n", stderr);
        return 2;
    }
    std::string const data = argv[1];
    std::string const out = argv[2];
    Image extra;
    for (int i = 3; i < argc; ++i) {
        std::string const stem = argv[i];
        Image own;
        std::ofstream batches(out + "/" + stem + ".batches");
        std::string error;
        bool const ok = quarvel::testing::read_gz_lines(
            data + "/" + stem + ".jsonl.gz",
            [&](std::string_view line) {
                auto const j = nlohmann::json::parse(line);
                auto const& initial = j.at("initial");
                std::uint32_t const pc = (initial.at("pc").get<std::uint32_t>() - 4) & 0xFFFFFFu;
                RecordMemory memory;
                for (auto const& e : initial.at("ram")) {
                    memory.ram[e[0].get<std::uint32_t>() & 0xFFFFFFu] =
                        static_cast<std::uint8_t>(e[1].get<std::uint32_t>());
                }
                // Every word the decoder reads, also past an invalid encoding.
                // Records that fault early omit extension words the hardware never
                // fetched; the image holds the zeros our model reads there.
                m68k::Insn insn;
                (void)m68k::decode(pc, fetch_record, &memory, &insn);
                std::map<std::uint32_t, std::uint8_t> bytes;
                for (std::uint32_t k = 0; k < insn.length; k += 2) memory.fetched.insert(pc + k);
                for (std::uint32_t w : memory.fetched) {
                    bytes[w] = memory.at(w);
                    bytes[(w + 1) & 0xFFFFFFu] = memory.at(w + 1);
                }
                if (own.fits(pc, bytes)) {
                    own.add(pc, bytes);
                    batches << "0\n";
                } else if (extra.fits(pc, bytes)) {
                    extra.add(pc, bytes);
                    batches << "1\n";
                } else {
                    std::fprintf(stderr, "translate_vector_maker: %s: record %s fits no image\n",
                                 stem.c_str(), j.at("name").get<std::string>().c_str());
                    return false;
                }
                return true;
            },
            &error);
        if (!ok || !batches) {
            std::fprintf(stderr, "translate_vector_maker: %s\n",
                         error.empty() ? "cannot write the batch file" : error.c_str());
            return 1;
        }
        if (!write_image(own, out + "/" + stem)) return 1;
    }
    return write_image(extra, out + "/extra") ? 0 : 1;
}
