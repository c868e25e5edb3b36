#include "EntropySeeds.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <random>

namespace {

// Bumped in a forked child: every batch read before the fork is stale there.
std::atomic<unsigned> forkGeneration{0};

void noteFork() { forkGeneration.fetch_add(1, std::memory_order_relaxed); }

struct Batch {
    uint32_t values[kEntropyBatch];
    std::size_t next = kEntropyBatch;  // all used
    unsigned generation = 0;
};

thread_local Batch batch;

}  // namespace

uint32_t nextEntropySeed() {
    static const bool forkNoted = pthread_atfork(nullptr, nullptr, noteFork) == 0;
    (void)forkNoted;  // without the handler a child may repeat values, as it may repeat any state
    const unsigned generation = forkGeneration.load(std::memory_order_relaxed);
    if (batch.next == kEntropyBatch || batch.generation != generation) {
        if (getentropy(batch.values, sizeof batch.values) != 0) {
            // std::random_device only as the fallback: depending on the CPU it can cost tens of
            // microseconds.
            std::random_device source;
            return source();
        }
        batch.next = 0;
        batch.generation = generation;
    }
    return batch.values[batch.next++];
}
