// The settings file and the mask are read once per run, before the first iteration: a file
// rewritten, cut short or removed while the run goes on changes none of its iterations, and a
// refusal of the one read is what the first iteration reports, on one thread as on several.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/decoded_study.h"
#include "run/resampling.h"
#include "run/resampling_method.h"
#include "support/temp_dir.h"

namespace {

using testsupport::countOf;
using testsupport::runCommand;
using testsupport::writeFile;

constexpr int kIterations = 3;

std::string settingsText(int maskMethod, int maxRoi) {
  return "maskMethod " + std::to_string(maskMethod) +
         "\nnormThreshold 0.2\nbeta 1\nT_gem 5\nT_lbp 5\nMax_ROI " + std::to_string(maxRoi) +
         "\nsegmentationCount -1\nneighborhoodType 0\nverbose 0\n";
}

struct Loop {
  torva::Failure failure;
  std::string text;
  ResamplingResult result;
};

Loop runLoop(const DecodedStudy &study, const SearchInputs &inputs, int threads) {
  Loop run;
  std::srand(0);
  ::testing::internal::CaptureStdout();
  run.failure = runResampling(run.result, study, inputs, kBootstrap, 0, kIterations, threads);
  run.text = ::testing::internal::GetCapturedStdout();
  return run;
}

void expectSameRun(const Loop &changed, const Loop &reference) {
  ASSERT_FALSE(changed.failure) << changed.failure.message;
  ASSERT_FALSE(reference.failure) << reference.failure.message;
  EXPECT_EQ(changed.text, reference.text);
  EXPECT_EQ(changed.result.records, reference.result.records);
  ASSERT_EQ(changed.result.labels.size(), reference.result.labels.size());
  for (std::size_t k = 0; k < changed.result.labels.size(); ++k) {
    std::vector<int> a;
    std::vector<int> b;
    torva::results::decodeLabelRuns(changed.result.labels[k], a);
    torva::results::decodeLabelRuns(reference.result.labels[k], b);
    EXPECT_EQ(a, b) << k;
  }
}

class ReadOnce : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(runCommand(std::string(MAKE_EXAMPLE_STUDY_PATH) +
                         " --out study --subjects 12 --size 8 8 4 --seed 3"),
              0);
    ASSERT_FALSE(decodeStudy("study/torva.prj.filelist", 1, study));
  }
  long voxels() const { return study.list.nodeCount - 1; }

  testsupport::ScopedTempDir dir;
  DecodedStudy study;
};

TEST_F(ReadOnce, SettingsRewrittenOrRemovedAfterTheReadChangeNoIteration) {
  writeFile("torva.configure", settingsText(0, 2));
  for (const int threads : {1, 3}) {
    const Loop reference = runLoop(study, readSearchInputs(voxels()), threads);
    EXPECT_EQ(countOf(reference.text, "Max_ROI= 2\n"), kIterations);

    const SearchInputs inputs = readSearchInputs(voxels());
    writeFile("torva.configure", settingsText(1, 21)); // refused, were it read again
    expectSameRun(runLoop(study, inputs, threads), reference);
    ASSERT_EQ(std::remove("torva.configure"), 0); // the notice, were it read again
    const Loop removed = runLoop(study, inputs, threads);
    expectSameRun(removed, reference);
    EXPECT_EQ(countOf(removed.text, "No TORVA configuration file"), 0);
    writeFile("torva.configure", settingsText(0, 2));
  }
}

TEST_F(ReadOnce, AMissingSettingsFileGivesItsNoticeInEveryIterationFromOneRead) {
  const SearchInputs inputs = readSearchInputs(voxels());
  writeFile("torva.configure", settingsText(0, 21)); // appears after the read
  const Loop run = runLoop(study, inputs, 3);
  ASSERT_FALSE(run.failure) << run.failure.message;
  EXPECT_EQ(countOf(run.text, "No TORVA configuration file, use default value\n"), kIterations);
  EXPECT_EQ(countOf(run.text, "Max_ROI= 3\n"), kIterations); // the default
}

TEST_F(ReadOnce, ARefusalOfTheReadEndsTheFirstIterationThoughTheFileIsMendedLater) {
  writeFile("torva.configure", settingsText(0, 21));
  const SearchInputs inputs = readSearchInputs(voxels());
  writeFile("torva.configure", settingsText(0, 2));
  for (const int threads : {1, 3}) {
    const Loop run = runLoop(study, inputs, threads);
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.failure.status, 1);
    EXPECT_FALSE(run.failure.toStdout);
    EXPECT_EQ(run.failure.message.rfind("torva.configure: Max_ROI 21 is more than 20", 0), 0u)
        << run.failure.message;
    EXPECT_EQ(countOf(run.text, "resampling "), 1) << run.text;
    EXPECT_TRUE(run.result.records.empty());
  }
}

TEST_F(ReadOnce, AMaskCutShortOrRemovedAfterTheReadChangesNoIteration) {
  writeFile("torva.configure", settingsText(99, 2));
  std::string mask(static_cast<std::size_t>(voxels()), '\0');
  for (long v = 0; v < voxels(); v += 2)
    mask[v] = 1; // every other voxel
  writeFile("mask.img", mask);
  const Loop reference = runLoop(study, readSearchInputs(voxels()), 1);
  EXPECT_EQ(countOf(reference.text, "read mask.img\n"), kIterations);

  const SearchInputs inputs = readSearchInputs(voxels());
  ASSERT_TRUE(inputs.mask.problem.empty()) << inputs.mask.problem;
  EXPECT_EQ(inputs.mask.selected.size(), static_cast<std::size_t>(voxels() / 2));
  writeFile("mask.img", mask.substr(0, 10)); // too short, were it read again
  expectSameRun(runLoop(study, inputs, 3), reference);
  ASSERT_EQ(std::remove("mask.img"), 0);
  expectSameRun(runLoop(study, inputs, 1), reference);
}

TEST_F(ReadOnce, AMaskProblemOfTheReadIsReportedWhereTheMaskIsRead) {
  writeFile("torva.configure", settingsText(99, 2));
  writeFile("mask.img", std::string(5, '\1'));
  const SearchInputs inputs = readSearchInputs(voxels());
  writeFile("mask.img", std::string(static_cast<std::size_t>(voxels()), '\1'));
  const Loop run = runLoop(study, inputs, 3);
  ASSERT_TRUE(run.failure);
  EXPECT_EQ(run.failure.status, 1);
  EXPECT_EQ(run.failure.message,
            "mask.img: the mask holds 5 bytes but the study has 256 voxels (one byte per voxel)\n");
  const std::string end = "Use mask\nread mask.img\n";
  ASSERT_GE(run.text.size(), end.size());
  EXPECT_EQ(run.text.substr(run.text.size() - end.size()), end) << run.text;
}

} // namespace
