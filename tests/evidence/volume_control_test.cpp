// The lesion-size controlled permutation test (p_fwe_volume) and the representativeShare in the
// permutation test's null maximum: the volume bins, the plain route of the promised draws, the
// exact conditional distribution of a tiny study, calibration on studies whose outcome depends on
// lesion size alone (where the plain test is fooled), and power where a location matters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "evidence/evidence_fixtures.h"
#include "evidence/permutation_scan.h"
#include "evidence/permutation_test.h"

namespace {

using evidencetest::TinyStudy;

// Ranked 0 (subject 6), 1 (3), 3 (1), 3 (4, after 1), 5 (0), 5 (2), 9 (5); with 3 bins of 7
// the ranks 0 .. 6 fall in bins 0 0 0 1 1 2 2.
TEST(VolumeBins, RankByVolumeWithTiesInListOrder) {
  const std::vector<long> volumes{5, 3, 5, 1, 3, 9, 0};
  EXPECT_EQ(torva::evidence::volumeBinsOf(volumes, 3), (std::vector<int>{1, 0, 2, 0, 1, 2, 0}));
  EXPECT_EQ(torva::evidence::volumeBinsOf(volumes, 1), std::vector<int>(7, 0));
  // Ranks k * 10 / 7: 0 1 2 4 5 7 8.
  EXPECT_EQ(torva::evidence::volumeBinsOf(volumes, 10), (std::vector<int>{5, 2, 7, 1, 4, 8, 0}));
  // Equal volumes are split by list order, so the bins stay as even as n allows.
  const std::vector<int> even = torva::evidence::volumeBinsOf(std::vector<long>(8, 4), 4);
  EXPECT_EQ(even, (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3}));
}

// A three-region study with strata: the table's p_fwe_volume and the volume map, on two
// threads, against the plain route of the promised draws within 3 bins, bit for bit; the
// plain p_fwe stays the plain route's of the other generator.
TEST(VolumeControl, TableAndMapAreThePlainTestOfThePromisedDraws) {
  std::mt19937 random(43);
  TinyStudy s = evidencetest::randomStudy(random, 60, 30, 0.35, 26);
  // Volumes that differ a lot between subjects: a block of voxels set in the first third.
  for (int v = 20; v < 30; ++v)
    for (int c = 0; c < 20; ++c)
      s.voxels[v][c] = '1';
  PackedStudy packed;
  s.pack(packed);
  std::vector<int> labels(30, 0);
  labels[4] = labels[5] = 1;
  labels[11] = 2;
  torva::evidence::PermutationStudy study{
      packed, 30, evidencetest::allIds(30), labels, {5, 12, 18}};
  study.volumeBins = 3;
  const long N = 150;
  torva::evidence::PermutationResult result;
  torva::evidence::runPermutationTest(study, N, 77, 2, result, nullptr);
  const std::vector<evidencetest::PlainRegion> plain = evidencetest::plainPermutationTest(
      s, study.screened, labels, study.representatives, N, 77, 3);
  ASSERT_EQ(result.regions.size(), 3u);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(result.regions[r].pFwe, plain[r].p) << "region " << r + 1;
    EXPECT_EQ(result.regions[r].pFweVolume, plain[r].pVolume) << "region " << r + 1;
  }
  // The two tests drew differently: the volume strata are not those of the earlier regions.
  EXPECT_NE(plain[0].nulls, plain[0].volumeNulls);
  for (int id = 1; id <= 30; ++id) {
    const double gain = evidencetest::plainGain(s, {}, id - 1, s.outcome);
    const bool accepted = evidencetest::plainAccepted(s, 1, id - 1, s.outcome, gain);
    const float corrp =
        accepted ? static_cast<float>(1.0 - evidencetest::plainP(plain[0].volumeNulls, gain))
                 : 0.0f;
    EXPECT_EQ(result.corrpVolumeMap[id - 1], corrp) << id;
  }
}

// With one bin the strata are the earlier regions' alone and the second stream of the same seed
// draws the same shuffles: p_fwe_volume is p_fwe and the two maps agree, in every round.
TEST(VolumeControl, OneBinIsThePlainTest) {
  std::mt19937 random(5);
  TinyStudy s = evidencetest::randomStudy(random, 90, 40, 0.4, 40);
  // Voxels 5 and 6 follow the outcome but for a few subjects, so round 1 accepts them beyond
  // every null; voxel 7 holds 20 outcome-1 subjects and 10 others, a gain within the nulls'
  // range (p near 0.09 on one bin, 0.38 on four).
  for (const int v : {4, 5})
    for (int c = 0; c < 90; ++c)
      s.voxels[v][c] = c % (v + 7) == 0 ? '0' : s.outcome[c];
  s.voxels[6].assign(90, '0');
  for (int c = 0, ones = 0, zeros = 0; c < 90; ++c)
    if (s.outcome[c] == '1' ? ones++ < 20 : zeros++ < 10)
      s.voxels[6][c] = '1';
  PackedStudy packed;
  s.pack(packed);
  torva::evidence::PermutationStudy study{
      packed, 40, evidencetest::allIds(40), std::vector<int>(40, 0), {7, 9, 27}};
  study.volumeBins = 1;
  torva::evidence::PermutationResult result;
  torva::evidence::runPermutationTest(study, 300, 8, 3, result, nullptr);
  ASSERT_EQ(result.regions.size(), 3u);
  for (const torva::evidence::RegionPermutation &row : result.regions)
    EXPECT_EQ(row.pFweVolume, row.pFwe) << "region " << row.region;
  EXPECT_EQ(result.corrpVolumeMap, result.corrpMap);
  EXPECT_GT(*std::max_element(result.corrpMap.begin(), result.corrpMap.end()), 0.0f);
  // More bins than one draw otherwise, and the plain columns keep their values.
  study.volumeBins = 4;
  torva::evidence::PermutationResult binned;
  torva::evidence::runPermutationTest(study, 300, 8, 3, binned, nullptr);
  for (std::size_t r = 0; r < 3; ++r) {
    EXPECT_EQ(binned.regions[r].pFwe, result.regions[r].pFwe);
    EXPECT_EQ(binned.regions[r].nulls.mean, result.regions[r].nulls.mean);
  }
  EXPECT_EQ(binned.corrpMap, result.corrpMap);
  EXPECT_GT(binned.regions[0].pFweVolume, result.regions[0].pFweVolume + 0.1);
  EXPECT_NE(binned.corrpVolumeMap, result.corrpVolumeMap);
}

// Tiny study, 10 subjects in 2 volume bins of 5 (subjects 5-9 have the larger lesions), outcome
// 1 for three of the small lesions and one of the large: C(5,3) * C(5,1) = 50 relabellings keep
// the bins' counts, each equally likely under the shuffle. The exact p counts those whose null
// statistic reaches the observed gain of voxel 1; 30000 permutations must estimate it within
// binomial error, and the unbinned test's exact p (over all C(10,4) = 210 relabellings) is
// another number, which p_fwe estimates.
TEST(VolumeControl, EstimatesTheExactDistributionWithinTheBins) {
  const TinyStudy s{{"1000001100", "0011000110", "1110011001", "0001111010", "0000001011"},
                    "1101001000"};
  PackedStudy packed;
  s.pack(packed);
  torva::evidence::PermutationStudy study{
      packed, 5, evidencetest::allIds(5), std::vector<int>(5, 0), {1}};
  study.volumeBins = 2;
  const std::vector<int> bins = evidencetest::plainVolumeBins(s, 2);
  ASSERT_EQ(bins, (std::vector<int>{0, 0, 0, 0, 0, 1, 1, 1, 1, 1}));
  const double observed = evidencetest::plainGain(s, {}, 0, s.outcome);
  const std::vector<int> ids = evidencetest::allIds(5);
  double exact = 0;
  double exactUnbinned = 0;
  int within = 0;
  int all = 0;
  for (unsigned mask = 0; mask < 1024; ++mask) {
    if (__builtin_popcount(mask) != 4)
      continue;
    std::string y(10, '0');
    for (int c = 0; c < 10; ++c)
      if ((mask >> c) & 1u)
        y[c] = '1';
    const bool reaches = evidencetest::plainNull(s, {}, ids, y) >= observed;
    ++all;
    exactUnbinned += reaches ? 1 : 0;
    if (__builtin_popcount(mask & 0x3E0u) == 1) {
      ++within;
      exact += reaches ? 1 : 0;
    }
  }
  ASSERT_EQ(within, 50);
  ASSERT_EQ(all, 210);
  exact /= within;
  exactUnbinned /= all;
  ASSERT_GT(exact, 0.05);
  ASSERT_LT(exact, 0.95);
  ASSERT_GT(std::fabs(exact - exactUnbinned), 0.1);

  const long N = 30000;
  torva::evidence::PermutationResult result;
  torva::evidence::runPermutationTest(study, N, 21, 2, result, nullptr);
  const double sd = std::sqrt(exact * (1 - exact) / N);
  EXPECT_NEAR(result.regions[0].pFweVolume, exact, 4.5 * sd + 1.0 / N);
  const double sdUnbinned = std::sqrt(exactUnbinned * (1 - exactUnbinned) / N);
  EXPECT_NEAR(result.regions[0].pFwe, exactUnbinned, 4.5 * sdUnbinned + 1.0 / N);
}

// The null maximum honours the representativeShare: every outcome's statistic is the plain
// maximum over the voxels with more than int(n * share) subjects in state 1, for shares whose
// bound n * share is whole (20 * 0.25 = 5: five subjects fail, six pass) and not.
TEST(PermutationScanShare, NullMaximumUsesTheSharesBound) {
  std::mt19937 random(19);
  TinyStudy s = evidencetest::randomStudy(random, 20, 24, 0.3, 8);
  // Voxel 1: five outcome-1 subjects (at the bound of a quarter), voxel 2: six.
  s.voxels[0] = std::string(20, '0');
  s.voxels[1] = std::string(20, '0');
  for (int c = 0, set = 0; c < 20 && set < 6; ++c)
    if (s.outcome[c] == '1') {
      s.voxels[1][c] = '1';
      if (set < 5)
        s.voxels[0][c] = '1';
      ++set;
    }
  PackedStudy packed;
  s.pack(packed);
  const std::vector<int> ids = evidencetest::allIds(24);
  for (const double share : {0.2, 0.25, 0.1, 0.45}) {
    const torva::evidence::PermutationScan scan(packed, 24, {}, ids, share);
    for (int trial = 0; trial < 30; ++trial) {
      std::string y = s.outcome;
      std::shuffle(y.begin(), y.end(), random);
      std::uint64_t bits = 0;
      for (int c = 0; c < 20; ++c)
        bits |= static_cast<std::uint64_t>(y[c] - '0') << c;
      double null = 0;
      scan.maximumGains(&bits, 1, &null);
      ASSERT_EQ(null, evidencetest::plainNull(s, {}, ids, y, share)) << share << " " << trial;
    }
  }
  const torva::evidence::PermutationScan quarter(packed, 24, {}, ids, 0.25);
  EXPECT_GT(quarter.gain(1), 0.0);
  EXPECT_FALSE(quarter.accepted(1));
  EXPECT_TRUE(quarter.accepted(2));
  EXPECT_TRUE(torva::evidence::PermutationScan(packed, 24, {}, ids, 0.2).accepted(1));
}

// --- Lesion size as the confound ---------------------------------------------------------------

constexpr int kGrid = 13; // a 13 x 13 x 13 volume
constexpr int kCentre = 6;

// Subjects whose lesion is a ball around one centre (the centre moved by at most one voxel) of
// random radius, its volume the only thing the outcome depends on: P(outcome 1) is logistic in
// the standardised volume with slope `slope`. With `location`, subjects whose ball reaches a
// small box beside the centre also get outcome 1 more often, whatever their volume.
TinyStudy ballStudy(std::mt19937 &random, int subjects, double slope, double location) {
  TinyStudy s;
  const int voxels = kGrid * kGrid * kGrid;
  s.voxels.assign(voxels, std::string(static_cast<std::size_t>(subjects), '0'));
  std::uniform_real_distribution<double> radius(1.0, 5.5);
  std::uniform_int_distribution<int> jitter(-1, 1);
  std::vector<double> volume(subjects, 0.0);
  std::vector<bool> reaches(subjects, false);
  for (int c = 0; c < subjects; ++c) {
    const double r = radius(random);
    const int cx = kCentre + jitter(random), cy = kCentre + jitter(random),
              cz = kCentre + jitter(random);
    for (int v = 0; v < voxels; ++v) {
      const int x = v % kGrid, y = (v / kGrid) % kGrid, z = v / (kGrid * kGrid);
      const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz);
      if (d2 <= r * r) {
        s.voxels[v][c] = '1';
        volume[c] += 1;
        reaches[c] = reaches[c] ||
                     (x == kCentre + 3 && std::abs(y - kCentre) <= 1 && std::abs(z - kCentre) <= 1);
      }
    }
  }
  double mean = 0;
  for (const double v : volume)
    mean += v / subjects;
  double variance = 0;
  for (const double v : volume)
    variance += (v - mean) * (v - mean) / subjects;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  s.outcome.assign(static_cast<std::size_t>(subjects), '0');
  for (int c = 0; c < subjects; ++c) {
    const double z =
        slope * (volume[c] - mean) / std::sqrt(variance) + (reaches[c] ? location : -location);
    s.outcome[c] = unit(random) < 1.0 / (1.0 + std::exp(-z)) ? '1' : '0';
  }
  return s;
}

// The voxel the search would take in round 1 on all subjects (the largest accepted gain, the
// lowest id on ties), or 0.
int roundOnePick(const PackedStudy &packed, long voxels, const std::vector<int> &candidates) {
  const torva::evidence::PermutationScan scan(packed, voxels, {}, candidates);
  int pick = 0;
  double best = 0;
  for (const int id : candidates)
    if (scan.accepted(id) && scan.gain(id) > best) {
      best = scan.gain(id);
      pick = id;
    }
  return pick;
}

struct Rejections {
  int tested = 0;
  int plain = 0;           // p_fwe <= 0.05
  std::vector<int> volume; // p_fwe_volume <= 0.05, per bin count asked for
  double rate(int count) const { return static_cast<double>(count) / tested; }
};

// `studies` ball studies of 80 subjects, region 1 the search's own pick on all subjects, each
// tested with 199 permutations and every bin count of `bins`.
Rejections rejectionsOn(unsigned seed, int studies, double slope, double location,
                        const std::vector<int> &bins) {
  std::mt19937 random(seed);
  Rejections count;
  count.volume.assign(bins.size(), 0);
  for (int k = 0; k < studies; ++k) {
    const TinyStudy s = ballStudy(random, 80, slope, location);
    PackedStudy packed;
    s.pack(packed);
    const long voxels = s.voxelCount();
    std::vector<int> lesioned;
    for (long v = 0; v < voxels; ++v)
      if (evidencetest::plainNorm(s, v) > 0)
        lesioned.push_back(static_cast<int>(v + 1));
    const int pick = roundOnePick(packed, voxels, lesioned);
    if (pick == 0)
      continue;
    torva::evidence::PermutationStudy study{
        packed, voxels, lesioned, std::vector<int>(voxels, 0), {pick}};
    ++count.tested;
    for (std::size_t b = 0; b < bins.size(); ++b) {
      study.volumeBins = bins[b];
      torva::evidence::PermutationResult result;
      torva::evidence::runPermutationTest(study, 199, static_cast<std::uint64_t>(k + 1), 2, result,
                                          nullptr);
      count.plain += b == 0 && result.regions[0].pFwe <= 0.05 ? 1 : 0;
      count.volume[b] += result.regions[0].pFweVolume <= 0.05 ? 1 : 0;
    }
  }
  return count;
}

// Studies whose outcome depends on lesion volume alone, as strongly as in the twelve
// (the plain p_fwe at most 0.05 in about two of three): the region the search finds is only the
// lesion's size. The plain p_fwe, which does not know lesion size, is fooled on most of them.
// With 10 bins (8 subjects each) p_fwe_volume rejects at 5 % within three binomial standard
// deviations. With the default 4 bins the size effect left inside each bin (P(outcome 1) still
// rises across a bin of 20) lifts the rate: about 8 % was measured on 600 such studies; it must
// stay far below the plain test's and under 12 %.
TEST(VolumeControlCalibration, SizeOnlyStudiesRejectAtTheNominalRate) {
  const Rejections r = rejectionsOn(2027, 400, 0.6, 0.0, {10, 4});
  ASSERT_GT(r.tested, 380);
  const double slack = 3 * std::sqrt(0.05 * 0.95 / r.tested);
  EXPECT_LE(r.rate(r.volume[0]), 0.05 + slack) << r.volume[0] << " of " << r.tested;
  EXPECT_GE(r.rate(r.volume[0]), 0.05 - slack) << r.volume[0] << " of " << r.tested;
  EXPECT_LE(r.rate(r.volume[1]), 0.12) << r.volume[1] << " of " << r.tested;
  EXPECT_GE(r.rate(r.plain), 0.5) << r.plain << " of " << r.tested;
  EXPECT_GE(r.rate(r.plain), 4 * r.rate(r.volume[1]));
}

// Studies where reaching one spot beside the centre matters beyond size: the controlled test
// still finds it on most of them, with 4 bins and with 10.
TEST(VolumeControlCalibration, LocationEffectKeepsItsPower) {
  const Rejections r = rejectionsOn(2028, 80, 0.6, 2.0, {4, 10});
  ASSERT_GT(r.tested, 75);
  EXPECT_GE(r.rate(r.volume[0]), 0.7) << r.volume[0] << " of " << r.tested;
  EXPECT_GE(r.rate(r.volume[1]), 0.65) << r.volume[1] << " of " << r.tested;
}

} // namespace
