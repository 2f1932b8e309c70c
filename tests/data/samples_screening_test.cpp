#include <gtest/gtest.h>

#include <cstdio>

#include "data/samples.h"
#include "roi/study_builder.h"

namespace {

// Four voxels over five cases with norms 0, 1, 2, 5.
void fourVoxelStudy(Samples &study) {
  roitest::makeStudy(study, 2, 2, 1, {"00000", "00100", "10010", "11111"}, "01010");
}

} // namespace

TEST(PreThreshold, TypeZeroDropsAllZeroVoxelsOnly) {
  Samples study;
  roitest::makeStudy(study, 3, 1, 1, {"0000", "0000", "0100"}, "0101");
  std::vector<int> kept = {99};
  study.pre_threshold(kept, 0, 0.2);
  EXPECT_EQ(kept, (std::vector<int>{2}));
}

TEST(PreThreshold, TypeOneKeepsNormsAtOrAboveTheThreshold) {
  Samples study;
  fourVoxelStudy(study);
  std::vector<int> kept;
  study.pre_threshold(kept, 1, 2.0); // a norm equal to the threshold passes
  EXPECT_EQ(kept, (std::vector<int>{2, 3}));
  study.pre_threshold(kept, 1, 0.2);
  EXPECT_EQ(kept, (std::vector<int>{1, 2, 3}));
  study.pre_threshold(kept, 1, 5.0); // th equal to the case count is in range
  EXPECT_EQ(kept, (std::vector<int>{3}));
  study.pre_threshold(kept, 1, 0.0);
  EXPECT_EQ(kept, (std::vector<int>{0, 1, 2, 3}));
}

// A threshold outside 0 .. the case count screens nothing; the candidate screening refuses it
// first with a message naming the setting.
TEST(PreThreshold, ThresholdOutsideZeroToCaseCountScreensNothing) {
  Samples study;
  fourVoxelStudy(study);
  std::vector<int> kept = {7};
  EXPECT_FALSE(study.pre_threshold(kept, 1, -0.1));
  EXPECT_TRUE(kept.empty());
  kept = {7};
  EXPECT_FALSE(study.pre_threshold(kept, 1, 5.5));
  EXPECT_TRUE(kept.empty());
  EXPECT_TRUE(study.pre_threshold(kept, 1, 5.0));
  EXPECT_TRUE(study.pre_threshold(kept, 0, -0.1)); // type 0 ignores the threshold
  EXPECT_FALSE(kept.empty());
}