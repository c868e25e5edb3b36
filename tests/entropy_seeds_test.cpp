// The seeds of the payload identifiers' generators: every value is handed out once, with its
// generator's first output, across batch boundaries and threads, and a forked child does not
// repeat the values its parent was about to hand out.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "EntropySeeds.h"

namespace {

constexpr std::size_t kDraws = 8;

TEST(EntropySeeds, ValuesAcrossBatchesAndThreadsDoNotRepeat) {
    std::vector<uint32_t> values;
    for (std::size_t i = 0; i < 3 * kEntropyBatch + 5; ++i) {
        const EntropySeed seed = nextEntropySeed();
        ASSERT_EQ(seed.firstOutput, std::mt19937(seed.value)()) << "value " << i;
        values.push_back(seed.value);
    }
    std::vector<uint32_t> other;
    std::thread([&other] {
        for (std::size_t i = 0; i < 2 * kEntropyBatch; ++i) other.push_back(nextEntropySeed().value);
    }).join();
    values.insert(values.end(), other.begin(), other.end());
    // 453 random 32-bit values: a repeat has a chance of about 2e-5.
    EXPECT_EQ(std::set<uint32_t>(values.begin(), values.end()).size(), values.size());
}

TEST(EntropySeeds, ForkedChildDoesNotRepeatItsParentsValues) {
    nextEntropySeed();  // the batch is read: the rest of it is what a child could repeat
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        uint32_t drawn[kDraws];
        for (uint32_t& value : drawn) value = nextEntropySeed().value;
        const bool written = write(pipeEnds[1], drawn, sizeof drawn) == static_cast<ssize_t>(sizeof drawn);
        _exit(written ? 0 : 1);
    }
    close(pipeEnds[1]);
    uint32_t childDrawn[kDraws] = {};
    std::size_t got = 0;
    while (got < sizeof childDrawn) {
        const ssize_t n = read(pipeEnds[0], reinterpret_cast<char*>(childDrawn) + got, sizeof childDrawn - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(got, sizeof childDrawn);
    std::size_t same = 0;
    for (std::size_t i = 0; i < kDraws; ++i) same += childDrawn[i] == nextEntropySeed().value ? 1 : 0;
    EXPECT_LT(same, kDraws);
}

}  // namespace
