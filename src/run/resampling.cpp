#include "run/resampling.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "bn/bn.h"
#include "data/decoded_study.h"
#include "data/study_view.h"
#include "evidence/heldout_prediction.h"
#include "roi/bml.h"
#include "roi/overlap_note.h"
#include "run/resampling_method.h"
#include "run/startup.h"
#include "util/failure.h"
#include "util/helper_pool.h"
#include "util/progress.h"
#include "util/progress_line.h"
#include "util/stop_signal.h"
#include "util/thread_team.h"

namespace {

using Clock = std::chrono::steady_clock;

// What one iteration leaves for the in-order writer.
struct IterationOutput {
  std::ostringstream text;
  std::string log; // empty when the region learner did not start its log
  torva::results::ModelRecord record{};
  torva::evidence::IterationPredictions predictions;
  RoundOneOverlap overlap;
  torva::results::LabelRuns labels;
  torva::Failure failure; // the iteration's, which ends the run once its text is written
  bool done = false;
};

// Working memory of one thread, reused from iteration to iteration.
struct IterationScratch {
  std::vector<int> labels;
  std::vector<double> voxelValues;
  std::vector<int> representatives;
  std::vector<int> heldOut;
  torva::bn::BN bn;
};

void printSubjectLines(std::ostream &out, const DecodedStudy &study,
                       const std::vector<int> &chosen) {
  char line[1024];
  for (const int position : chosen) {
    const SubjectEntry &subject = study.list.subjects[position];
    const int length = std::snprintf(line, sizeof line, "subject %4d, file=%s, fv=%d\n",
                                     static_cast<int>(subject.id), subject.path.c_str(),
                                     static_cast<int>(subject.fv));
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof line)
      out.write(line, length);
    else
      torva::progressf("subject %4d, file=%s, fv=%d\n", static_cast<int>(subject.id),
                       subject.path.c_str(), static_cast<int>(subject.fv));
  }
}

// The iteration's network predicts the subjects it did not draw; its outcome table is the last
// node's, after the representatives.
torva::Failure predictUndrawn(int P, const DecodedStudy &study, const std::vector<int> &chosen,
                              IterationScratch &scratch,
                              torva::evidence::IterationPredictions &predictions) {
  torva::evidence::heldOutSubjects(chosen, static_cast<int>(study.list.subjects.size()),
                                   scratch.heldOut);
  const std::vector<double> &table =
      scratch.bn.getCPD(static_cast<int>(scratch.representatives.size()));
  if (!torva::evidence::predictHeldOut(study.subjects, scratch.representatives, table,
                                       scratch.heldOut, predictions))
    return torva::Failure(
        torva::kExitInputError, stderr,
        "iteration " + std::to_string(P) + ": the outcome table of its network holds " +
            std::to_string(table.size()) + " values, which do not fit its " +
            std::to_string(scratch.representatives.size()) + " representative voxels\n");
  return torva::Failure();
}

// One iteration, writing its progress through torva::progress(). A failure returns at once: the
// iteration's closing line is not written and its results are not kept.
torva::Failure runIteration(int P, const DecodedStudy &study, const SearchInputs &inputs,
                            const std::vector<int> &chosen, IterationScratch &scratch,
                            PhaseTimes &times, RoundOneOverlap &overlap,
                            torva::results::LabelRuns &labels,
                            torva::evidence::IterationPredictions &predictions,
                            torva::results::ModelRecord &record) {
  if (torva::Failure stop = torva::stopFailure())
    return stop;
  std::ostream &out = torva::progress();
  out << "resampling " << P << "\nRead Dataset\n";
  printSubjectLines(out, study, chosen);
  const StudyView view(study.subjects, chosen, study.list.x, study.list.y, study.list.z);
  scratch.labels.clear();
  scratch.voxelValues.clear();
  scratch.representatives.clear();
  BmlTimes bmlTimes;
  if (torva::Failure failure = bml(view, inputs, scratch.labels, scratch.voxelValues, scratch.bn,
                                   scratch.representatives, &bmlTimes, &overlap))
    return failure;
  times.screeningAndScan += bmlTimes.screening + bmlTimes.scan;
  times.segmentation += bmlTimes.segmentation;
  if (torva::Failure failure = predictUndrawn(P, study, chosen, scratch, predictions))
    return failure;
  labels = torva::results::encodeLabelRuns(scratch.labels);
  out << "*****************\n";
  record = torva::results::makeModelRecord(P, scratch.representatives);
  return torva::Failure();
}

torva::Failure runSequentially(ResamplingResult &result, const DecodedStudy &study,
                               const SearchInputs &inputs,
                               const std::vector<std::vector<int>> &chosen, int first, int last,
                               torva::ProgressLine *line) {
  IterationScratch scratch;
  RoundOneOverlap overlap;
  for (int P = first; P < last; ++P) {
    torva::evidence::IterationPredictions predictions;
    torva::results::LabelRuns labels;
    torva::results::ModelRecord record{};
    if (torva::Failure failure = runIteration(P, study, inputs, chosen[P], scratch, result.times,
                                              overlap, labels, predictions, record))
      return failure;
    result.predictions.push_back(std::move(predictions));
    result.labels.push_back(std::move(labels));
    result.records.push_back(record);
    result.shortfall.add(overlap);
    if (line != nullptr)
      line->advance();
  }
  return torva::Failure();
}

// Workers take iterations in order from a shared counter; the calling thread writes each
// iteration's output as soon as it and every earlier one are done. A worker that finds no
// iteration left to start lends itself to the iterations still running (util/helper_pool.h)
// until the run ends.
class ParallelRun {
public:
  ParallelRun(const DecodedStudy &study, const SearchInputs &inputs,
              const std::vector<std::vector<int>> &chosen, int first, int last,
              torva::ProgressLine *line)
      : study_(study), inputs_(inputs), chosen_(chosen), line_(line), first_(first), last_(last),
        next_(first), outputs_(static_cast<std::size_t>(last - first)) {}

  torva::Failure run(ResamplingResult &result, int threads) {
    std::vector<PhaseTimes> times(static_cast<std::size_t>(threads));
    torva::ThreadTeam team(
        threads, [this, &times](int t) { work(times[t]); }, [this] { endWork(); });
    torva::Failure failure;
    for (int P = first_; P < last_ && !failure; ++P) {
      IterationOutput &output = waitFor(P);
      const std::string text = output.text.str();
      std::fwrite(text.data(), 1, text.size(), stdout);
      if (!output.log.empty())
        torva::startRunLogText(output.log);
      if (output.failure) {
        failure = output.failure; // where a sequential run would have stopped
      } else {
        result.records.push_back(output.record);
        result.predictions.push_back(std::move(output.predictions));
        result.labels.push_back(std::move(output.labels));
        result.shortfall.add(output.overlap);
      }
      output = IterationOutput{};
    }
    endWork();
    team.join();
    for (const PhaseTimes &t : times) {
      result.times.screeningAndScan += t.screeningAndScan;
      result.times.segmentation += t.segmentation;
    }
    return failure;
  }

private:
  void work(PhaseTimes &times) {
    IterationScratch scratch;
    torva::setThreadHelperPool(&helpers_);
    for (int P = next_++; P < last_ && !stop_; P = next_++) {
      IterationOutput &output = outputs_[P - first_];
      torva::redirectThreadOutput(&output.text, &output.log);
      try {
        fail(output, runIteration(P, study_, inputs_, chosen_[P], scratch, times, output.overlap,
                                  output.labels, output.predictions, output.record));
      } catch (const std::bad_alloc &) {
        fail(output, torva::Failure(torva::kExitInputError, stderr,
                                    outOfMemoryMessage("allocation failed")));
      } catch (const std::length_error &) {
        fail(output,
             torva::Failure(torva::kExitInputError, stderr, outOfMemoryMessage("size too large")));
      }
      torva::redirectThreadOutput(nullptr, nullptr);
      {
        const std::lock_guard<std::mutex> hold(mutex_);
        output.done = true;
      }
      done_.notify_all();
      if (line_ != nullptr)
        line_->advance();
    }
    if (!stop_)
      helpers_.serve();
    torva::setThreadHelperPool(nullptr);
  }

  // Keeps the iteration's failure, if any.
  void fail(IterationOutput &output, torva::Failure failure) {
    if (!failure)
      return;
    output.failure = std::move(failure);
    stop_ = true; // iterations after a failure would only be discarded
  }

  // Workers start no further iteration and leave the helper pool.
  void endWork() {
    stop_ = true;
    helpers_.close();
  }

  IterationOutput &waitFor(int P) {
    IterationOutput &output = outputs_[P - first_];
    std::unique_lock<std::mutex> hold(mutex_);
    done_.wait(hold, [&output] { return output.done; });
    return output;
  }

  const DecodedStudy &study_;
  const SearchInputs &inputs_; // read before the workers start, never written after
  const std::vector<std::vector<int>> &chosen_;
  torva::ProgressLine *const line_;
  const int first_;
  const int last_;
  std::atomic<int> next_;
  std::atomic<bool> stop_{false};
  std::vector<IterationOutput> outputs_;
  std::mutex mutex_;
  std::condition_variable done_;
  torva::HelperPool helpers_;
};

} // namespace

void NormTestShortfall::add(const RoundOneOverlap &iteration) {
  if (!iteration.measured || iteration.largestInCases > iteration.normBound) {
    everyIteration = false;
    return;
  }
  largestOverlap = std::max(largestOverlap, iteration.largestInSubjects);
  cases = std::max(cases, iteration.cases);
  share = iteration.share;
}

std::string noRegionNoteOfRun(const ResamplingResult &result, long subjects) {
  if (result.records.empty() || !result.shortfall.everyIteration)
    return std::string();
  return noRegionNote(result.shortfall.largestOverlap, subjects, result.shortfall.cases,
                      result.shortfall.share);
}

torva::Failure runResampling(ResamplingResult &result, const DecodedStudy &study,
                             const SearchInputs &inputs, int method, int first, int last,
                             int threads, torva::ProgressLine *line) {
  result = ResamplingResult{};
  result.voxels = study.list.nodeCount - 1;
  std::vector<std::vector<int>> chosen;
  chooseAllSubjects(chosen, method, static_cast<int>(study.list.subjects.size()), first, last);
  // Threads beyond the iterations help the iterations that run.
  if (threads <= 1 || last - first < 1)
    return runSequentially(result, study, inputs, chosen, first, last, line);
  ParallelRun run(study, inputs, chosen, first, last, line);
  return run.run(result, threads);
}
