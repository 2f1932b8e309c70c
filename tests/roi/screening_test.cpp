#include "roi/screening.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "data/packed_study.h"
#include "data/study_view.h"
#include "roi/study_builder.h"
#include "support/temp_dir.h"

namespace {

// Four voxels (2 x 2 x 1) over four cases; voxel 1 is all zero, voxel 3 has norm 1.
void study4(Samples &study) {
  roitest::makeStudy(study, 2, 2, 1, {"0000", "1100", "0010", "1111"}, "0011");
}

struct Screened {
  std::vector<int> V;
  std::vector<int> labels;
  std::string output;
  torva::Failure failure;
};

Screened screen(const Samples &study, const RoiSettings &settings) {
  Screened result;
  std::vector<double> values;
  prepareResultArrays(result.labels, values, 4);
  std::ostringstream out;
  result.failure = formCandidateSet(result.V, result.labels, study, settings, out);
  result.output = out.str();
  return result;
}

RoiSettings withMask(int method, double threshold = 0.2) {
  RoiSettings s;
  s.maskMethod = method;
  s.normThreshold = threshold;
  return s;
}

} // namespace

TEST(ResultArrays, EveryVoxelStartsOutsideWithValueMinusOne) {
  std::vector<int> labels = {3};
  std::vector<double> values = {2.0, 2.0};
  prepareResultArrays(labels, values, 3);
  EXPECT_EQ(labels, (std::vector<int>{-9, -9, -9}));
  EXPECT_EQ(values, (std::vector<double>{-1.0, -1.0, -1.0}));
}

TEST(Screening, NoMaskTakesEveryVoxel) {
  Samples study;
  study4(study);
  const Screened s = screen(study, withMask(-1));
  EXPECT_EQ(s.V, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(s.labels, (std::vector<int>{-1, -1, -1, -1}));
  EXPECT_EQ(s.output, "");
}

TEST(Screening, AllZeroVoxelsAreDropped) {
  Samples study;
  roitest::makeStudy(study, 3, 1, 1, {"0000", "0000", "0100"}, "0101");
  std::vector<int> labels;
  std::vector<double> values;
  prepareResultArrays(labels, values, 3);
  std::vector<int> V;
  std::ostringstream out;
  EXPECT_FALSE(formCandidateSet(V, labels, study, withMask(0), out));
  EXPECT_EQ(V, (std::vector<int>{3}));
  EXPECT_EQ(labels, (std::vector<int>{-9, -9, -1}));
  EXPECT_EQ(out.str(), "Remove all zero entries\n");
}

TEST(Screening, NormThresholdKeepsNormsAtTheThreshold) {
  Samples study;
  study4(study);
  Screened s = screen(study, withMask(1, 2));
  EXPECT_EQ(s.V, (std::vector<int>{2, 4}));
  EXPECT_EQ(s.output, "Remove voxels whose norm(V)<2\n");
  s = screen(study, withMask(1));
  EXPECT_EQ(s.V, (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(s.output, "Remove voxels whose norm(V)<0.2\n");
}

TEST(Screening, MaskBytesAreSignedAndOnlyPositiveOnesSelect) {
  testsupport::ScopedTempDir dir;
  testsupport::writeFile("mask.img", std::string("\x00\x01\xff\x02", 4));
  Samples study;
  study4(study);
  const Screened s = screen(study, withMask(99));
  EXPECT_EQ(s.V, (std::vector<int>{2, 4}));
  EXPECT_EQ(s.labels, (std::vector<int>{-9, -1, -9, -1}));
  EXPECT_EQ(s.output, "read mask.img\n");
}

TEST(Screening, MaskBytesBeyondTheVoxelsAreIgnored) {
  testsupport::ScopedTempDir dir;
  testsupport::writeFile("mask.img", std::string("\x01\x00\x00\x00\x01\x01", 6));
  Samples study;
  study4(study);
  EXPECT_EQ(screen(study, withMask(99)).V, (std::vector<int>{1}));
}

TEST(Screening, UnknownMethodTakesEveryVoxelWithItsMessage) {
  Samples study;
  study4(study);
  for (const int method : {5, -2, 2, 98, 100}) {
    const Screened s = screen(study, withMask(method));
    EXPECT_EQ(s.V, (std::vector<int>{1, 2, 3, 4})) << method;
    EXPECT_EQ(s.output, "Unknown masking method. Don't use masking\n") << method;
  }
}

TEST(MaskFile, MissingOrShortFileIsNamedWithItsSizeAndTheVoxelCount) {
  testsupport::ScopedTempDir dir;
  std::vector<signed char> bytes;
  std::string error = readMaskFile("mask.img", 4, bytes);
  EXPECT_NE(error.find("mask.img"), std::string::npos);
  EXPECT_NE(error.find("4 voxels"), std::string::npos);
  testsupport::writeFile("mask.img", std::string("\x01\x01\x01", 3));
  error = readMaskFile("mask.img", 4, bytes);
  EXPECT_NE(error.find("mask.img"), std::string::npos);
  EXPECT_NE(error.find("3 bytes"), std::string::npos);
  EXPECT_NE(error.find("4 voxels"), std::string::npos);
}

TEST(ScreeningRefusal, ShortMaskIsAFailureWithStatusOne) {
  testsupport::ScopedTempDir dir;
  testsupport::writeFile("mask.img", std::string("\x01\x01\x01", 3));
  Samples study;
  study4(study);
  const Screened s = screen(study, withMask(99));
  ASSERT_TRUE(s.failure);
  EXPECT_EQ(s.failure.status, 1);
  EXPECT_FALSE(s.failure.toStdout);
  EXPECT_EQ(s.failure.message, "mask.img: the mask holds 3 bytes but the study has 4 voxels (one "
                               "byte per voxel)\n");
  EXPECT_EQ(s.output, "read mask.img\n");
  EXPECT_EQ(s.labels, (std::vector<int>{-9, -9, -9, -9}));
}

TEST(ScreeningRefusal, EmptyCandidateSetIsMinusTwoOnStandardOutput) {
  Samples study;
  roitest::makeStudy(study, 2, 1, 1, {"000", "000"}, "011");
  std::vector<int> labels;
  std::vector<double> values;
  prepareResultArrays(labels, values, 2);
  std::vector<int> V;
  std::ostringstream out;
  const torva::Failure failure = formCandidateSet(V, labels, study, withMask(0), out);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure.status, -2);
  EXPECT_TRUE(failure.toStdout);
  EXPECT_EQ(failure.message, "No voxels in the candidate set. Please check your masking method.\n");
  EXPECT_EQ(out.str(), "Remove all zero entries\n");
}

TEST(ScreeningRefusal, NormThresholdOutsideTheCasesPrintsItsLineAndNamesTheSetting) {
  Samples study;
  study4(study);
  Screened s = screen(study, withMask(1, -0.5));
  ASSERT_TRUE(s.failure);
  EXPECT_EQ(s.failure.status, 1);
  EXPECT_EQ(s.output, "Remove voxels whose norm(V)<-0.5\nError: th MUST be greater than 0\n");
  EXPECT_EQ(s.failure.message, "torva.configure: normThreshold -0.5 of masking method 1 must lie "
                               "in 0 .. 4, the number of cases of an iteration\n");
  s = screen(study, withMask(1, 4.5));
  ASSERT_TRUE(s.failure);
  EXPECT_EQ(s.output, "Remove voxels whose norm(V)<4.5\nError: th MUST be less than sample size\n");
  EXPECT_TRUE(s.V.empty());
}

namespace {

// The builder on every subject of `study` as permute calls it (a view of all subjects) and on the
// matrix itself as the plain route calls it, from one read of this folder's files.
struct BuiltBoth {
  Screened onView;
  Screened onMatrix;
};

BuiltBoth buildOnBothRoutes(const Samples &study, long voxels) {
  const SearchInputs inputs = readSearchInputs(voxels);
  long nodes = 0;
  long cases = 0;
  study.getSize(nodes, cases);
  PackedStudy packed;
  EXPECT_TRUE(packed.build(study));
  std::vector<int> everyone(static_cast<std::size_t>(cases));
  for (long c = 0; c < cases; ++c)
    everyone[c] = static_cast<int>(c);
  std::vector<int> xyz;
  study.getXYZSiz(xyz);
  const StudyView view(packed, everyone, xyz[0], xyz[1], xyz[2]);
  BuiltBoth built;
  std::vector<double> values;
  for (Screened *s : {&built.onView, &built.onMatrix}) {
    prepareResultArrays(s->labels, values, voxels);
    std::ostringstream out;
    s->failure = s == &built.onView ? buildCandidateSet(s->V, s->labels, view, inputs, out)
                                    : buildCandidateSet(s->V, s->labels, study, inputs, out);
    s->output = out.str();
  }
  return built;
}

} // namespace

// Permute and the analysis share the builder; whatever the settings, both routes give the same
// set, labels, text and failure, and the set is the one the settings select.
TEST(CandidateSetBuilder, ViewAndMatrixAgreeForEveryMaskingMethod) {
  testsupport::ScopedTempDir dir;
  Samples study;
  study4(study); // norms 0, 2, 1, 4
  testsupport::writeFile("mask.img", std::string("\0\x01\x80\x01", 4));
  struct Case {
    std::string settings; // "" for no file
    std::vector<int> V;
    std::string lastLine;
  };
  const std::vector<Case> cases = {
      {"", {2, 3, 4}, "Remove all zero entries\n"},
      {"maskMethod -1", {1, 2, 3, 4}, "Don't use mask\n"},
      {"maskMethod 1 normThreshold 2", {2, 4}, "Remove voxels whose norm(V)<2\n"},
      {"maskMethod 99", {2, 4}, "read mask.img\n"},
      {"maskMethod 7", {1, 2, 3, 4}, "Unknown masking method. Don't use masking\n"},
  };
  for (const Case &c : cases) {
    std::remove("torva.configure");
    if (!c.settings.empty())
      testsupport::writeFile("torva.configure", c.settings + "\n");
    const BuiltBoth built = buildOnBothRoutes(study, 4);
    for (const Screened *s : {&built.onView, &built.onMatrix}) {
      EXPECT_FALSE(s->failure) << c.settings << ": " << s->failure.message;
      EXPECT_EQ(s->V, c.V) << c.settings;
      ASSERT_GE(s->output.size(), c.lastLine.size()) << c.settings;
      EXPECT_EQ(s->output.substr(s->output.size() - c.lastLine.size()), c.lastLine) << c.settings;
    }
    EXPECT_EQ(built.onView.labels, built.onMatrix.labels) << c.settings;
    EXPECT_EQ(built.onView.output, built.onMatrix.output) << c.settings;
  }
}

TEST(CandidateSetBuilder, RefusalsComeBackAlikeOnBothRoutes) {
  testsupport::ScopedTempDir dir;
  Samples study;
  study4(study);
  for (const std::string settings : {"maskMethod 0 th 0.2 beta 1 T_gem 5 T_lbp 5 Max_ROI 21",
                                     "maskMethod 99", "maskMethod 1 normThreshold 9"}) {
    testsupport::writeFile("torva.configure", settings + "\n");
    const BuiltBoth built = buildOnBothRoutes(study, 4);
    ASSERT_TRUE(built.onView.failure) << settings;
    ASSERT_TRUE(built.onMatrix.failure) << settings;
    EXPECT_EQ(built.onView.failure.status, 1) << settings;
    EXPECT_EQ(built.onView.failure.message, built.onMatrix.failure.message) << settings;
    EXPECT_EQ(built.onView.output, built.onMatrix.output) << settings;
    EXPECT_TRUE(built.onView.V.empty()) << settings;
  }
}
