#include "runtime/big_endian.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::uint8_t kBytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};

static_assert(quarvel::be16(kBytes) == 0x1234);
static_assert(quarvel::be24(kBytes + 1) == 0x34'5678);
static_assert(quarvel::be32(kBytes + 1) == 0x3456'789Au);
// The second byte of a word at the last address comes from the first one.
static_assert(quarvel::be16_at(kBytes, 3, 3) == 0x7812);
static_assert(quarvel::be16_at(kBytes, 6, 3) == 0x5678);

TEST(BigEndianTest, HighBytesDoNotSignExtend) {
    std::uint8_t const high[] = {0xFF, 0xFE, 0x80, 0x01};
    EXPECT_EQ(quarvel::be16(high), 0xFFFEu);
    EXPECT_EQ(quarvel::be24(high), 0xFF'FE80u);
    EXPECT_EQ(quarvel::be32(high), 0xFFFE'8001u);
    EXPECT_EQ(quarvel::be16_at(high, 0xFFFF, 0x3), 0x01FFu);
}

}  // namespace
