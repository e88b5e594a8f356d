#pragma once
// A machine booted from a test image, for tests that run whole frames.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/rom.h"
#include "runtime/system.h"

namespace quarvel::testing {

// The image loaded and the machine reset; a refused image fails the test.
inline std::unique_ptr<Machine> boot_image(std::vector<std::uint8_t> const& image) {
    auto machine = std::make_unique<Machine>();
    Rom rom;
    std::string error;
    EXPECT_TRUE(rom.load_memory(image.data(), image.size(), &error)) << error;
    machine->load_rom(std::move(rom));
    machine->reset();
    return machine;
}

}  // namespace quarvel::testing
