#include "roi/screening.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <sys/stat.h>

#include "data/samples.h"
#include "data/study_view.h"
#include "util/failure.h"
#include "util/file_checks.h"

namespace {

void takeAllVoxels(std::vector<int> &V, long voxels) {
  V.resize(static_cast<std::size_t>(voxels));
  for (long v = 0; v < voxels; ++v)
    V[v] = static_cast<int>(v + 1);
}

bool fileIsPresent(const char *path) {
  struct stat info {};
  return ::stat(path, &info) == 0;
}

std::string shownValue(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// The norm threshold is checked here, before the screening itself, so that the refusal can name
// the setting and the file.
torva::Failure checkNormThreshold(double th, long cases, std::ostream &out) {
  if (normThresholdInRange(th, cases))
    return torva::Failure();
  out << (th < 0 ? "Error: th MUST be greater than 0\n"
                 : "Error: th MUST be less than sample size\n");
  out.flush();
  return torva::Failure(torva::kExitInputError, stderr,
                        std::string(kConfigurationFile) + ": normThreshold " + shownValue(th) +
                            " of masking method 1 must lie in 0 .. " + std::to_string(cases) +
                            ", the number of cases of an iteration\n");
}

template <class Study>
void takeScreenedNodes(std::vector<int> &V, const Study &study, int type, double th) {
  study.pre_threshold(V, type, th);
  for (int &id : V)
    ++id; // node numbers become voxel ids
}

MaskRead readMask(long voxels) {
  MaskRead read;
  std::vector<signed char> mask;
  read.problem = readMaskFile(kMaskFile, voxels, mask);
  if (!read.problem.empty())
    return read;
  for (long v = 0; v < voxels; ++v) {
    if (mask[v] > 0) // signed bytes: 1 .. 127 select, 0 and 128 .. 255 do not
      read.selected.push_back(static_cast<int>(v + 1));
  }
  return read;
}

torva::Failure takeMaskedVoxels(std::vector<int> &V, const MaskRead &mask) {
  if (!mask.problem.empty())
    return torva::Failure(torva::kExitInputError, stderr, mask.problem);
  V = mask.selected;
  return torva::Failure();
}

} // namespace

void prepareResultArrays(std::vector<int> &labels, std::vector<double> &voxelValues, long voxels) {
  labels.clear();
  voxelValues.clear();
  labels.resize(static_cast<std::size_t>(voxels), kLabelOutside);
  voxelValues.resize(static_cast<std::size_t>(voxels), -1.0);
}

std::string readMaskFile(const char *path, long voxels, std::vector<signed char> &bytes) {
  const std::string kind = torva::nonRegularKind(path);
  if (!kind.empty())
    return std::string(path) + " is " + kind + ", not a regular file; the mask needs one byte " +
           "per voxel, " + std::to_string(voxels) + " voxels\n";
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::string(path) + ": cannot open the mask; it needs one byte per voxel, " +
           std::to_string(voxels) + " voxels\n";
  bytes.assign(static_cast<std::size_t>(voxels), 0);
  in.read(reinterpret_cast<char *>(bytes.data()), voxels);
  const long got = static_cast<long>(in.gcount());
  if (got < voxels)
    return std::string(path) + ": the mask holds " + std::to_string(got) +
           " bytes but the study has " + std::to_string(voxels) + " voxels (one byte per voxel)\n";
  return std::string();
}

std::string segmentationCountProblem(int segmentationCount, long voxels, long candidates) {
  const std::string setting =
      std::string(kConfigurationFile) + ": segmentationCount " + std::to_string(segmentationCount);
  if (segmentationCount > voxels + 1)
    return setting + " is more than the study's " + std::to_string(voxels + 1) +
           " nodes; a region cannot have more clusters than voxels\n";
  if (segmentationCount < 2)
    return std::string();
  // Per cluster: a message per neighbour (about 20 directed edges per voxel, two copies) and a
  // belief per voxel; plus the K x K compatibility table.
  const auto k = static_cast<std::uint64_t>(segmentationCount);
  const std::uint64_t perCluster =
      torva::saturatingProduct(static_cast<std::uint64_t>(candidates), 2 * 20 + 2);
  const std::uint64_t need =
      torva::saturatingProduct(8, torva::saturatingProduct(k, perCluster + k));
  const std::string problem = torva::memoryNeedProblem(
      need, setting + ": segmenting " + std::to_string(candidates) + " candidate voxels");
  return problem.empty() ? problem : problem + "\n";
}

std::string neighbourhoodFileProblem(int neighborhoodType) {
  if (neighborhoodType == 0)
    return std::string();
  const std::string problem = torva::inputFileProblem(kNeighbourhoodFile, "neighbourhood file");
  if (problem.empty())
    return problem;
  return problem + " (" + kConfigurationFile + " sets neighborhoodType " +
         std::to_string(neighborhoodType) + ", which reads it)\n";
}

namespace {

long caseCountOf(const Samples &study) {
  long nodes = 0;
  long cases = 0;
  study.getSize(nodes, cases);
  return cases;
}

long caseCountOf(const StudyView &study) { return study.cases(); }

template <class Study>
torva::Failure formCandidates(std::vector<int> &V, std::vector<int> &labels, const Study &study,
                              const RoiSettings &settings, const MaskRead &mask,
                              std::ostream &out) {
  const long voxels = static_cast<long>(labels.size());
  const long cases = caseCountOf(study);
  if (const std::string problem = segmentationCountProblem(settings.segmentationCount, voxels, 0);
      !problem.empty())
    return torva::Failure(torva::kExitInputError, stderr, problem);
  switch (settings.maskMethod) {
  case -1:
    takeAllVoxels(V, voxels);
    break;
  case 0:
    out << "Remove all zero entries\n";
    takeScreenedNodes(V, study, 0, settings.normThreshold);
    break;
  case 1:
    out << "Remove voxels whose norm(V)<" << settings.normThreshold << '\n';
    if (torva::Failure failure = checkNormThreshold(settings.normThreshold, cases, out))
      return failure;
    takeScreenedNodes(V, study, 1, settings.normThreshold);
    break;
  case 99:
    out << "read mask.img\n";
    out.flush();
    if (torva::Failure failure = takeMaskedVoxels(V, mask))
      return failure;
    break;
  default:
    out << "Unknown masking method. Don't use masking\n";
    takeAllVoxels(V, voxels);
    break;
  }
  if (V.empty()) {
    out.flush();
    return torva::Failure(torva::kExitEmptyCandidateSet, stdout,
                          "No voxels in the candidate set. Please check your masking method.\n");
  }
  for (const int id : V)
    labels[id - 1] = kLabelCandidate;
  // Checked before the run log is started, so that a refused run leaves the earlier log.
  std::string problem =
      segmentationCountProblem(settings.segmentationCount, voxels, static_cast<long>(V.size()));
  if (problem.empty())
    problem = neighbourhoodFileProblem(settings.neighborhoodType);
  if (!problem.empty()) {
    out.flush();
    if (settings.neighborhoodType != 0 && !problem.empty() && !fileIsPresent(kNeighbourhoodFile))
      out << "File nhbd_system.torva not exist\n"; // the segmentation's own text
    out.flush();
    return torva::Failure(torva::kExitInputError, stderr, problem);
  }
  return torva::Failure();
}

template <class Study>
torva::Failure buildCandidates(std::vector<int> &V, std::vector<int> &labels, const Study &study,
                               const SearchInputs &inputs, std::ostream &out) {
  if (torva::Failure failure = echoSearchSettings(inputs.settings, out))
    return failure;
  return formCandidates(V, labels, study, inputs.settings.settings, inputs.mask, out);
}

// A caller that forms one set reads its mask with it.
MaskRead maskOfCall(const RoiSettings &settings, long voxels) {
  return settings.maskMethod == 99 ? readMask(voxels) : MaskRead();
}

} // namespace

torva::Failure formCandidateSet(std::vector<int> &V, std::vector<int> &labels, const Samples &study,
                                const RoiSettings &settings, std::ostream &out) {
  return formCandidates(V, labels, study, settings,
                        maskOfCall(settings, static_cast<long>(labels.size())), out);
}

torva::Failure formCandidateSet(std::vector<int> &V, std::vector<int> &labels,
                                const StudyView &study, const RoiSettings &settings,
                                std::ostream &out) {
  return formCandidates(V, labels, study, settings,
                        maskOfCall(settings, static_cast<long>(labels.size())), out);
}

SearchInputs readSearchInputs(long voxels) {
  SearchInputs inputs;
  inputs.settings = readSearchSettings();
  if (inputs.settings.refusal.empty() && inputs.settings.settings.maskMethod == 99)
    inputs.mask = readMask(voxels);
  return inputs;
}

torva::Failure buildCandidateSet(std::vector<int> &V, std::vector<int> &labels,
                                 const Samples &study, const SearchInputs &inputs,
                                 std::ostream &out) {
  return buildCandidates(V, labels, study, inputs, out);
}

torva::Failure buildCandidateSet(std::vector<int> &V, std::vector<int> &labels,
                                 const StudyView &study, const SearchInputs &inputs,
                                 std::ostream &out) {
  return buildCandidates(V, labels, study, inputs, out);
}
