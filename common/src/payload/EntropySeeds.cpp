#include "EntropySeeds.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <random>

#include "FreshMT19937.h"

namespace {

// Bumped in a forked child: every batch read before the fork is stale there.
std::atomic<unsigned> forkGeneration{0};

void noteFork() { forkGeneration.fetch_add(1, std::memory_order_relaxed); }

struct Batch {
    uint32_t values[kEntropyBatch];
    uint32_t firstOutputs[kEntropyBatch];
    std::size_t next = kEntropyBatch;  // all used
    unsigned generation = 0;
};

thread_local Batch batch;

}  // namespace

EntropySeed nextEntropySeed() {
    static const bool forkNoted = pthread_atfork(nullptr, nullptr, noteFork) == 0;
    (void)forkNoted;  // without the handler a child may repeat values, as it may repeat any state
    const unsigned generation = forkGeneration.load(std::memory_order_relaxed);
    if (batch.next == kEntropyBatch || batch.generation != generation) {
        if (getentropy(batch.values, sizeof batch.values) != 0) {
            // std::random_device only as the fallback: depending on the CPU it can cost tens of
            // microseconds.
            std::random_device source;
            const uint32_t value = source();
            return EntropySeed{value, FreshMT19937(value)()};
        }
        FreshMT19937::firstOutputs(batch.values, batch.firstOutputs, kEntropyBatch);
        batch.next = 0;
        batch.generation = generation;
    }
    const std::size_t i = batch.next++;
    return EntropySeed{batch.values[i], batch.firstOutputs[i]};
}
