/*
 * Exercises VQVector's growth, element order, copying and assertion failures, flattening string
 * vectors through contents() so that one comparison covers both order and length.
 */
#include <gtest/gtest.h>

#include <string>

#include "VQVector.h"

namespace {

std::string contents(const VQVector<std::string>& vector) {
  std::string all;
  for (unsigned int i = 0; i < vector.size(); ++i) all += vector[i] + ",";
  return all;
}

TEST(VQVector, PushBackDoublesCapacityFromTwo) {
  VQVector<int> vector;
  EXPECT_EQ(vector.capacity(), 0u);
  vector.push_back(1);
  EXPECT_EQ(vector.capacity(), 2u);
  vector.push_back(2);
  vector.push_back(3);
  EXPECT_EQ(vector.capacity(), 4u);
  // Reserve takes the exact request, 30, where doubling from 4 would reach 32; the smaller request
  // after it must not shrink the storage.
  vector.reserve(30);
  EXPECT_EQ(vector.capacity(), 30u);
  vector.reserve(3);
  EXPECT_EQ(vector.capacity(), 30u);
  EXPECT_EQ(vector.size(), 3u);
  EXPECT_EQ(vector[2], 3);
}

TEST(VQVector, InsertEraseAndCopyKeepOrderAndOwnership) {
  VQVector<std::string> vector;
  for (const char* text : {"b", "d"}) vector.push_back(std::string(text));
  vector.push_front(std::string("a"));
  vector.insert(2, std::string("c"));
  vector.insert(99, std::string("e"));  // past the end appends
  EXPECT_EQ(contents(vector), "a,b,c,d,e,");

  VQVector<std::string> copy(vector);
  vector.erase(1);
  // The end index is exclusive: a,c,d,e loses indices 1 and 2, leaving a,e. The out-of-range erase
  // that follows must change nothing.
  vector.erase(1, 3);
  vector.erase(50);
  EXPECT_EQ(contents(vector), "a,e,");
  EXPECT_EQ(contents(copy), "a,b,c,d,e,");  // deep copy
  copy = vector;
  EXPECT_EQ(contents(copy), "a,e,");
  copy.clear();
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(contents(vector), "a,e,");
}

using VQVectorDeathTest = ::testing::Test;

TEST_F(VQVectorDeathTest, NullElementEndsTheProcessWithAssertionLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  VQVector<int> vector;
  const int* none = nullptr;
  // Each EXPECT_DEATH runs its statement in a child process and matches the pattern against
  // stderr, so the parent's vector stays empty throughout.
  EXPECT_DEATH(vector.push_front(none), "\\[AssertFailure\\]:\\(.*\\):\\([0-9]+\\) :: Pushing null element !!!");
  EXPECT_DEATH(vector.insert(0, none), "Inserting null element !!!");
  EXPECT_DEATH(vector.push_back(none), "Pushing null element !!!");
  EXPECT_DEATH(vector.at(0), "AssertFailure");
}

}  // namespace
