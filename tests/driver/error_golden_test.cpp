// Error paths of the analysis and of torvacoreel-permute, byte for byte: the whole standard
// output, standard error and exit status of each case, at one and at three threads, against the
// files kept in tests/driver/golden/errors/<case>/. Those files were written by the command
// itself before its errors became values, so any text gained, lost or moved around a failure
// (the iteration's closing line, a flush, the progress line) shows here.
//
// TORVA_WRITE_ERROR_GOLDENS=1 rewrites the expected files from the binary under test instead of
// comparing; the comparison then fails so that a rewrite is never taken for a pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace {

using testsupport::readFile;
using testsupport::runCommand;
using testsupport::writeFile;

const std::string kAnalysis = std::string(TORVACOREEL_PATH) + " study/torva.prj.filelist 1 0";
const std::string kPermute =
    std::string(TORVACOREEL_PERMUTE_PATH) + " --permutations 5 study/torva.prj.filelist";

// A study of 12 subjects of 8 x 8 x 4 voxels and one successful jackknife run on it (permute
// needs a finished run), made once; each case starts from a copy.
const std::string &baselineFolder() {
  static const testsupport::MadeOnceFolder baseline(
      "/tmp/torva-error-golden-XXXXXX",
      std::string(MAKE_EXAMPLE_STUDY_PATH) +
          " --out study --subjects 12 --size 8 8 4 --seed 3 > /dev/null && " + kAnalysis +
          " > /dev/null 2>&1");
  return baseline.path();
}

// maskMethod, normThreshold, Max_ROI, segmentationCount, neighborhoodType.
void writeSettings(const std::string &mask, const std::string &th, const std::string &maxRoi,
                   const std::string &count, const std::string &nbhd) {
  writeFile("torva.configure", "maskMethod " + mask + "\nnormThreshold " + th +
                                   "\nbeta 1.0\nT_gem 5\nT_lbp 5\nMax_ROI " + maxRoi +
                                   "\nsegmentationCount " + count + "\nneighborhoodType " + nbhd +
                                   "\nverbose 0\n");
}

// A neighbourhood file for the 256 voxels where voxel v lists `neighbours(v)`, and settings that
// read it.
void writeNeighbourhood(const std::function<std::string(int)> &neighbours) {
  std::string text;
  for (int v = 1; v <= 256; ++v)
    text += neighbours(v) + "\n";
  writeFile("nbhd_system.torva", text);
  writeSettings("0", "0.2", "3", "-1", "1");
}

// Voxel v lists every later voxel: any two voxels of a segmentation make an asymmetric pair, so
// the refusal comes in the first round that segments, after that round's text.
std::string laterVoxels(int v) {
  std::string ids = std::to_string(256 - v);
  for (int w = v + 1; w <= 256; ++w)
    ids += " " + std::to_string(w);
  return ids;
}

struct ErrorCase {
  const char *name;
  std::function<void()> prepare;
  std::string command;
  std::string environment = ""; // variables set for the command only
};

void PrintTo(const ErrorCase &c, std::ostream *out) { *out << c.name; }

std::string expectedDir(const std::string &name) {
  const std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/golden/errors/" + name + "/";
}

class ErrorGoldens : public ::testing::TestWithParam<std::tuple<ErrorCase, int>> {};

TEST_P(ErrorGoldens, StreamsAndStatusAreTheKeptOnes) {
  const auto &[c, threads] = GetParam();
  testsupport::ScopedTempDir dir;
  ASSERT_EQ(std::system(("cp -a " + baselineFolder() + "/. .").c_str()), 0);
  c.prepare();
  const int status = runCommand(
      c.environment + " TORVA_THREADS=" + std::to_string(threads) + " " + c.command, "out", "err");
  const std::string expected = expectedDir(c.name);
  if (std::getenv("TORVA_WRITE_ERROR_GOLDENS") != nullptr) {
    ASSERT_EQ(std::system(("mkdir -p " + expected).c_str()), 0);
    writeFile(expected + "stdout", readFile("out"));
    writeFile(expected + "stderr", readFile("err"));
    writeFile(expected + "status", std::to_string(status) + "\n");
    FAIL() << "rewrote " << expected;
  }
  ASSERT_TRUE(testsupport::fileExistsOnDisk(expected + "status")) << expected;
  EXPECT_EQ(std::to_string(status) + "\n", readFile(expected + "status"));
  EXPECT_EQ(readFile("out"), readFile(expected + "stdout"));
  EXPECT_EQ(readFile("err"), readFile(expected + "stderr"));
}

const auto kCases = ::testing::Values(
    // -- settings
    ErrorCase{"SettingsRefused", [] { writeSettings("0", "0.2", "21", "-1", "0"); }, kAnalysis},
    ErrorCase{"SettingsDirectory",
              [] {
                ASSERT_EQ(mkdir("torva.configure", 0755), 0);
                writeFile("torva.configure/kept", "a user's file");
              },
              kAnalysis},
    // Not an error: the notice of the missing file in every iteration, up to the results.
    ErrorCase{"SettingsAbsent", [] {}, kAnalysis},
    ErrorCase{"NormThresholdBelowZero", [] { writeSettings("1", "-0.1", "3", "-1", "0"); },
              kAnalysis},
    ErrorCase{"NormThresholdAboveTheCases", [] { writeSettings("1", "50", "3", "-1", "0"); },
              kAnalysis},
    ErrorCase{"SegmentationCountAboveTheNodes",
              [] { writeSettings("0", "0.2", "3", "100000", "0"); }, kAnalysis},
    // -- mask
    ErrorCase{"MaskMissing", [] { writeSettings("99", "0.2", "3", "-1", "0"); }, kAnalysis},
    ErrorCase{"MaskShort",
              [] {
                writeSettings("99", "0.2", "3", "-1", "0");
                writeFile("mask.img", std::string(100, '\1'));
              },
              kAnalysis},
    ErrorCase{"MaskIsAFifo",
              [] {
                writeSettings("99", "0.2", "3", "-1", "0");
                ASSERT_EQ(mkfifo("mask.img", 0644), 0);
              },
              kAnalysis},
    ErrorCase{"EmptyCandidateSet",
              [] {
                writeSettings("99", "0.2", "3", "-1", "0");
                writeFile("mask.img", std::string(256, '\0'));
              },
              kAnalysis},
    // -- neighbourhood file
    ErrorCase{"NeighbourhoodMissing",
              [] {
                writeNeighbourhood([](int) { return "0"; });
                std::remove("nbhd_system.torva");
              },
              kAnalysis},
    ErrorCase{"NeighbourhoodIsAFifo",
              [] {
                writeNeighbourhood([](int) { return "0"; });
                ASSERT_EQ(std::remove("nbhd_system.torva"), 0);
                ASSERT_EQ(mkfifo("nbhd_system.torva", 0644), 0);
              },
              kAnalysis},
    ErrorCase{"NeighbourhoodShort",
              [] { writeNeighbourhood([](int v) { return v < 100 ? "0" : ""; }); }, kAnalysis},
    ErrorCase{"NeighbourhoodAsymmetric", [] { writeNeighbourhood(laterVoxels); }, kAnalysis},
    // -- a shard without iterations still checks the settings it records
    ErrorCase{"EmptyShardWithRefusedSettings",
              [] {
                writeSettings("0", "0.2", "3", "-1", "0");
                writeFile("torva.configure",
                          readFile("torva.configure") + "representativeShare 1\n");
              },
              kAnalysis, "TORVA_SHARD=0/13"},
    // -- permute
    ErrorCase{"PermuteSettingsRefused", [] { writeSettings("0", "0.2", "21", "-1", "0"); },
              kPermute},
    ErrorCase{"PermuteEmptyCandidateSet",
              [] {
                writeSettings("99", "0.2", "3", "-1", "0");
                writeFile("mask.img", std::string(256, '\0'));
              },
              kPermute});

INSTANTIATE_TEST_SUITE_P(Cases, ErrorGoldens, ::testing::Combine(kCases, ::testing::Values(1, 3)),
                         [](const ::testing::TestParamInfo<ErrorGoldens::ParamType> &info) {
                           return std::string(std::get<0>(info.param).name) + "Threads" +
                                  std::to_string(std::get<1>(info.param));
                         });

} // namespace
