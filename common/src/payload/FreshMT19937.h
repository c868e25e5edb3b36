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
// The first output alone needs the 397 seeded words one after the other, each from the one
// before: a chain of multiplies the processor cannot overlap. firstOutputs computes it for many
// seeds at once, their chains side by side, and an engine made with a first output computed so
// gives it as its first draw and goes on from there like any other.
//
// Threads: an object belongs to one thread; it has no shared state. No operation fails.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>

class FreshMT19937 {
public:
    using result_type = uint32_t;

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xffffffffu; }

    explicit FreshMT19937(result_type seed) : seed_(seed) { words_[0] = seed; }
    // An engine whose first draw is `firstOutput`, which must be firstOutputs' value for `seed`.
    FreshMT19937(result_type seed, result_type firstOutput) : seed_(seed), firstOutput_(firstOutput) {
        words_[0] = seed;
    }

    // outputs[i] = the first output of an engine seeded with seeds[i], for i < count.
    static void firstOutputs(const result_type* seeds, result_type* outputs, std::size_t count) {
        constexpr std::size_t kLanes = 16;  // independent chains, side by side
        for (std::size_t base = 0; base < count; base += kLanes) {
            const std::size_t lanes = std::min(kLanes, count - base);
            uint32_t first[kLanes] = {};
            for (std::size_t lane = 0; lane < lanes; ++lane) first[lane] = seeds[base + lane];
            uint32_t second[kLanes];
            for (std::size_t lane = 0; lane < kLanes; ++lane) second[lane] = nextSeeded(first[lane], 1);
            uint32_t word[kLanes];
            std::copy(second, second + kLanes, word);
            for (uint32_t i = 2; i <= static_cast<uint32_t>(kShift); ++i) {
                for (std::size_t lane = 0; lane < kLanes; ++lane) word[lane] = nextSeeded(word[lane], i);
            }
            for (std::size_t lane = 0; lane < lanes; ++lane) {
                outputs[base + lane] = output(first[lane], second[lane], word[lane]);
            }
        }
    }

    result_type operator()() {
        if (firstOutput_ && drawn_ == 0) {
            drawn_ = 1;
            return *firstOutput_;
        }
        if (standard_) return static_cast<result_type>((*standard_)());
        if (drawn_ == kLazyDraws) {
            standard_.emplace(seed_);
            standard_->discard(drawn_);
            return static_cast<result_type>((*standard_)());
        }
        const int k = drawn_++;
        seedThrough(k + kShift);
        return output(words_[k], words_[k + 1], words_[k + kShift]);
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

    static uint32_t nextSeeded(uint32_t previous, uint32_t index) {
        return kInitMultiplier * (previous ^ (previous >> 30)) + index;
    }

    // Output k of a fresh engine from its untwisted words k, k + 1 and k + 397 (k below 227).
    static uint32_t output(uint32_t word, uint32_t next, uint32_t shifted) {
        const uint32_t y = (word & kUpperMask) | (next & kLowerMask);
        return temper(shifted ^ (y >> 1) ^ ((y & 1u) != 0 ? kMatrix : 0u));
    }

    void seedThrough(int last) {
        for (; seeded_ <= last; ++seeded_) {
            words_[seeded_] = nextSeeded(words_[seeded_ - 1], static_cast<uint32_t>(seeded_));
        }
    }

    static uint32_t temper(uint32_t z) {
        z ^= z >> 11;
        z ^= (z << 7) & 0x9d2c5680u;
        z ^= (z << 15) & 0xefc60000u;
        return z ^ (z >> 18);
    }

    const result_type seed_;
    const std::optional<result_type> firstOutput_;
    uint32_t words_[kWords];  // seeded words [0, seeded_)
    int seeded_ = 1;
    int drawn_ = 0;
    std::optional<std::mt19937> standard_;
};
