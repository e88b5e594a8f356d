#include "runtime/m68k.h"

#include <gtest/gtest.h>

TEST(M68k, Placeholder) {}
