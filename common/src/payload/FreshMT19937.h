// FreshMT19937: a newly seeded 32-bit Mersenne Twister (MT19937) that gives exactly the outputs
// of `std::mt19937` seeded with the same value, for engines that are seeded, drawn from a few
// times and dropped: every payload identifier draws from a new generator.
//
// Why: a standard engine computes all 624 state words at seeding and all 624 twisted words at
// the first draw, about 1250 steps for the one or two values a payload needs. Output k (below
// 227) of a fresh engine depends only on the seeded words k, k+1 and k+397, so this engine seeds
// words only as far as the draws reach and twists only the word each draw returns: about 400
// steps for the first value. From draw 227 on (which the payload's single uniform draw reaches
// with a probability far below 1e-300) it hands over to a standard engine that has skipped the
// values already given, so the sequence stays MT19937's for any number of draws.
//
// Threads: an object belongs to one thread; it has no shared state. No operation fails.
#pragma once

#include <cstdint>
#include <optional>
#include <random>

class FreshMT19937 {
public:
    using result_type = uint32_t;

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xffffffffu; }

    explicit FreshMT19937(result_type seed) : seed_(seed) { words_[0] = seed; }

    result_type operator()() {
        if (standard_) return static_cast<result_type>((*standard_)());
        if (drawn_ == kLazyDraws) {
            standard_.emplace(seed_);
            standard_->discard(drawn_);
            return static_cast<result_type>((*standard_)());
        }
        const int k = drawn_++;
        seedThrough(k + kShift);
        const uint32_t y = (words_[k] & kUpperMask) | (words_[k + 1] & kLowerMask);
        return temper(words_[k + kShift] ^ (y >> 1) ^ ((y & 1u) != 0 ? kMatrix : 0u));
    }

private:
    // MT19937's parameters (n = 624, m = 397, r = 31 and the tempering constants).
    static constexpr int kWords = 624;
    static constexpr int kShift = 397;
    static constexpr int kLazyDraws = kWords - kShift;  // draws whose words are all untwisted
    static constexpr uint32_t kMatrix = 0x9908b0dfu;
    static constexpr uint32_t kUpperMask = 0x80000000u;
    static constexpr uint32_t kLowerMask = 0x7fffffffu;
    static constexpr uint32_t kInitMultiplier = 1812433253u;

    void seedThrough(int last) {
        for (; seeded_ <= last; ++seeded_) {
            const uint32_t previous = words_[seeded_ - 1];
            words_[seeded_] = kInitMultiplier * (previous ^ (previous >> 30)) + static_cast<uint32_t>(seeded_);
        }
    }

    static uint32_t temper(uint32_t z) {
        z ^= z >> 11;
        z ^= (z << 7) & 0x9d2c5680u;
        z ^= (z << 15) & 0xefc60000u;
        return z ^ (z >> 18);
    }

    const result_type seed_;
    uint32_t words_[kWords];  // seeded words [0, seeded_)
    int seeded_ = 1;
    int drawn_ = 0;
    std::optional<std::mt19937> standard_;
};
