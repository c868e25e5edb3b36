// The payload identifier's fresh generator gives exactly std::mt19937's outputs, also past the
// draws it computes lazily, and the same uniform draws.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "FreshMT19937.h"

namespace {

TEST(FreshMT19937, GivesTheStandardEnginesOutputsForEverySeedAndLength) {
    // Lengths around the hand-over to the standard engine (226, 227, 228) and past one whole
    // twist of the state (624 and more).
    const int lengths[] = {1, 2, 226, 227, 228, 624, 625, 1300};
    const uint32_t seeds[] = {0u, 1u, 5489u, 0x80000000u, 0xffffffffu, 123456789u};
    for (const uint32_t seed : seeds) {
        for (const int length : lengths) {
            FreshMT19937 fresh(seed);
            std::mt19937 standard(seed);
            for (int i = 0; i < length; ++i) {
                ASSERT_EQ(fresh(), standard()) << "seed " << seed << ", draw " << i << " of " << length;
            }
        }
    }
    std::mt19937 seeds32(20261219u);
    for (int n = 0; n < 2000; ++n) {
        const uint32_t seed = static_cast<uint32_t>(seeds32());
        FreshMT19937 fresh(seed);
        std::mt19937 standard(seed);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(fresh(), standard()) << "seed " << seed;
    }
}

TEST(FreshMT19937, UniformDrawsEqualTheStandardEnginesDraws) {
    std::mt19937 seeds32(7u);
    for (int n = 0; n < 5000; ++n) {
        const uint32_t seed = static_cast<uint32_t>(seeds32());
        FreshMT19937 fresh(seed);
        std::mt19937 standard(seed);
        std::uniform_int_distribution<int> draw(1000, 99999999);
        ASSERT_EQ(draw(fresh), draw(standard)) << "seed " << seed;
    }
}

}  // namespace
