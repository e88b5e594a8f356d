#pragma once
// Golden pictures for rendering tests: a frame is compared pixel for pixel
// with tests/golden/NAME.png, whose pixel hash is kept in NAME.hash beside
// it. On a mismatch the actual frame and a difference picture go into the
// build tree and their paths are printed. Goldens are only written when
// QUARVEL_UPDATE_GOLDEN=1.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace quarvel::testing {

// FNV-1a over the colours' bytes (most significant first), opaque or not.
[[nodiscard]] std::uint64_t frame_hash(int width, int height, std::uint32_t const* argb);

// `golden_dir` is the source tree's tests/golden folder.
[[nodiscard]] ::testing::AssertionResult matches_golden(std::string const& golden_dir,
                                                        std::string const& name, int width,
                                                        int height, std::uint32_t const* argb);

}  // namespace quarvel::testing
