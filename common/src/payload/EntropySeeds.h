// The non-deterministic values that seed the payload identifiers' generators (one new generator,
// one value, per identifier), read from the kernel's entropy pool kEntropyBatch at a time.
//
// Why: one getentropy call per value cost about 0.4 us on a virtual machine, a few percent of an
// event report; 64 values cost about as much as one. Each value read is handed out once, so
// every generator still gets a value of its own from the non-deterministic source. With each
// value comes the first output of MT19937 seeded with it, computed for the whole batch side by
// side (FreshMT19937::firstOutputs), which is most of what one generator costs.
//
// Threads: any. Each thread keeps its own batch (no lock); a forked child drops the batches it
// inherited, so it never repeats its parent's values. Failure: when the pool cannot be read,
// std::random_device gives the value, as a single read would.
#pragma once

#include <cstddef>
#include <cstdint>

// getentropy reads at most 256 bytes at a time.
constexpr std::size_t kEntropyBatch = 64;

struct EntropySeed {
    uint32_t value;
    uint32_t firstOutput;  // of MT19937 seeded with `value`
};

EntropySeed nextEntropySeed();
