// The payload identifier's fresh generator gives exactly std::mt19937's outputs, also past the
// draws it computes lazily, and the same uniform draws.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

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

// First outputs computed side by side, for any count (a part of one block of chains too), are
// the standard engine's; an engine given its first output goes on with the standard sequence
// and gives the standard uniform draws, also when a draw takes a second value.
TEST(FreshMT19937, FirstOutputsSideBySideAndPrimedEnginesGiveTheStandardSequence) {
    std::mt19937 seeds32(20261220u);
    for (const std::size_t count : {std::size_t(1), std::size_t(15), std::size_t(16), std::size_t(17), std::size_t(64)}) {
        std::vector<uint32_t> seeds(count);
        for (uint32_t& seed : seeds) seed = static_cast<uint32_t>(seeds32());
        seeds[0] = 0u;
        std::vector<uint32_t> firsts(count);
        FreshMT19937::firstOutputs(seeds.data(), firsts.data(), count);
        for (std::size_t i = 0; i < count; ++i) {
            std::mt19937 standard(seeds[i]);
            ASSERT_EQ(firsts[i], standard()) << "seed " << seeds[i];
            FreshMT19937 primed(seeds[i], firsts[i]);
            std::mt19937 again(seeds[i]);
            for (int draw = 0; draw < 230; ++draw) ASSERT_EQ(primed(), again()) << "seed " << seeds[i] << ", draw " << draw;
        }
    }
    int secondValues = 0;
    for (int n = 0; n < 5000; ++n) {
        uint32_t seed = static_cast<uint32_t>(seeds32());
        uint32_t first = 0;
        FreshMT19937::firstOutputs(&seed, &first, 1);
        FreshMT19937 primed(seed, first);
        std::mt19937 standard(seed);
        std::uniform_int_distribution<int> draw(1000, 99999999);
        ASSERT_EQ(draw(primed), draw(standard)) << "seed " << seed;
        // Lemire's draw takes another value when the first falls below its threshold.
        const uint64_t range = 99999999 - 1000 + 1;
        if (static_cast<uint32_t>(uint64_t(first) * range) < (uint64_t(1) << 32) % range) ++secondValues;
    }
    EXPECT_GT(secondValues, 0);
}

}  // namespace
