// The guest-program pipeline: each cross-assembler's output reaches the tests
// byte for byte, and the flat-memory helpers place it.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/build_config.h"
#include "tests/support/guest.h"

namespace {

using quarvel::testing::guest_program;

struct GuestCase {
    char const* name;
    std::vector<std::uint8_t> bytes;
};

TEST(Guest, ProgramsAssembleToTheExpectedBytes) {
    GuestCase const cases[] = {
        // moveq #1,d0; addq.l #2,d0; move.w d0,$100.w; rts
        {"smoke_m68k", {0x70, 0x01, 0x54, 0x80, 0x31, 0xC0, 0x01, 0x00, 0x4E, 0x75}},
        // mov #1,r0; add #2,r0; rts; nop
        {"smoke_sh2", {0xE0, 0x01, 0x70, 0x02, 0x00, 0x0B, 0x00, 0x09}},
        // ld a,1; add a,2; ld (0x1000),a; ret
        {"smoke_z80", {0x3E, 0x01, 0xC6, 0x02, 0x32, 0x00, 0x10, 0xC9}},
    };
    for (GuestCase const& c : cases) {
        auto const program = guest_program(c.name);
        ASSERT_EQ(program.size(), c.bytes.size()) << c.name;
        EXPECT_EQ(std::vector<std::uint8_t>(program.begin(), program.end()), c.bytes) << c.name;
    }
}

TEST(Guest, UnknownProgramIsEmpty) { EXPECT_TRUE(guest_program("no_such_program").empty()); }

TEST(Guest, DefaultImageCarriesTheSignatureAndVectors) {
    auto const image = guest_program("default_image");
    ASSERT_EQ(image.size(), 0x80000u);
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(image.data()) + 0x100, 8),
              quarvel::build::kRomSignature);
    auto memory = quarvel::testing::flat_memory(image.size());
    ASSERT_TRUE(quarvel::testing::flat_load(memory, 0, image));
    EXPECT_EQ(quarvel::testing::flat_read32(memory, 0), 0x00FF0000u);
    EXPECT_EQ(quarvel::testing::flat_read32(memory, 4), 0x200u);
    EXPECT_EQ(quarvel::testing::flat_read16(memory, 0x200), 0x60FEu);  // bra.s to itself
}

TEST(Guest, FlatLoadRefusesWhatDoesNotFit) {
    auto memory = quarvel::testing::flat_memory(16);
    std::uint8_t const data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(quarvel::testing::flat_load(memory, 8, data));
    EXPECT_FALSE(quarvel::testing::flat_load(memory, 9, data));
    EXPECT_FALSE(quarvel::testing::flat_load(memory, 17, {}));
    EXPECT_EQ(quarvel::testing::flat_read32(memory, 8), 0x01020304u);
}

}  // namespace
