// A failure inside the resampling loop comes back to the caller as a value, the way the command
// then ends with it: the text of the failing iteration up to the failure and nothing after it (no
// closing line), no iteration kept, and the same on one thread as on several.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "data/decoded_study.h"
#include "run/resampling.h"
#include "run/resampling_method.h"
#include "support/temp_dir.h"

namespace {

using testsupport::countOf;
using testsupport::readFile;
using testsupport::runCommand;
using testsupport::writeFile;

struct LoopFailure {
  torva::Failure failure;
  std::string text;
  ResamplingResult result;
};

LoopFailure failingLoop(const DecodedStudy &study, int first, int last, int threads) {
  LoopFailure run;
  std::srand(0);
  ::testing::internal::CaptureStdout();
  run.failure = runResampling(run.result, study, readSearchInputs(study.list.nodeCount - 1),
                              kJackknife, first, last, threads);
  run.text = ::testing::internal::GetCapturedStdout();
  return run;
}

// Masking method 99 without mask.img: every iteration would refuse it after "read mask.img".
TEST(ResamplingFailure, TheFirstIterationsFailureComesBackWithItsTextOnAnyThreadCount) {
  testsupport::ScopedTempDir dir;
  ASSERT_EQ(runCommand(std::string(MAKE_EXAMPLE_STUDY_PATH) +
                       " --out study --subjects 12 --size 8 8 4 --seed 3"),
            0);
  writeFile("torva.configure", "maskMethod 99\n");
  DecodedStudy study;
  ASSERT_FALSE(decodeStudy("study/torva.prj.filelist", 1, study));
  for (const int first : {0, 5}) {
    std::map<int, std::string> texts;
    for (const int threads : {1, 3}) {
      const LoopFailure run = failingLoop(study, first, 8, threads);
      ASSERT_TRUE(run.failure) << threads;
      EXPECT_EQ(run.failure.status, 1);
      EXPECT_FALSE(run.failure.toStdout);
      EXPECT_EQ(run.failure.message,
                "mask.img: cannot open the mask; it needs one byte per voxel, 256 voxels\n");
      EXPECT_TRUE(run.result.records.empty());
      EXPECT_TRUE(run.result.labels.empty());
      EXPECT_TRUE(run.result.predictions.empty());
      EXPECT_EQ(run.text.rfind("resampling " + std::to_string(first) + "\nRead Dataset\n", 0), 0u)
          << run.text;
      EXPECT_EQ(countOf(run.text, "resampling "), 1) << run.text;
      EXPECT_EQ(countOf(run.text, "*****************"), 0) << run.text;
      const std::string end = "Use mask\nread mask.img\n";
      ASSERT_GE(run.text.size(), end.size());
      EXPECT_EQ(run.text.substr(run.text.size() - end.size()), end) << run.text;
      texts[threads] = run.text;
    }
    EXPECT_EQ(texts[1], texts[3]) << first;
  }
}

} // namespace
