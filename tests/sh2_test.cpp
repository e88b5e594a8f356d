#include "runtime/sh2.h"
#include <gtest/gtest.h>
TEST(Sh2Decode, Smoke) { EXPECT_EQ(sh2::disassemble(sh2::decode(0, 0x412F)), "mac.w @r2+,@r1+"); }
