#pragma once
// A failure handed up as a value: the status, the stream and the message with which the
// process is to end. Every fatal input error has kExitInputError, so that shells and schedulers
// see the failure. Only the commands' mains and the start-up end the process
// (util/fatal.h, endWith); the work below them returns what went wrong, so that the caller
// decides, and so that a worker thread's failure waits for the output of earlier iterations.
#include <cstdio>
#include <string>
#include <utility>

namespace torva {

constexpr int kExitSuccess = 0;
constexpr int kExitInputError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitEmptyCandidateSet = -2;

struct [[nodiscard]] Failure {
  Failure() = default; // no failure
  Failure(int status, std::FILE *stream, std::string message)
      : failed(true), status(status), toStdout(stream == stdout), message(std::move(message)) {}

  explicit operator bool() const { return failed; }

  bool failed = false;
  int status = 0;
  bool toStdout = false; // else standard error
  std::string message;   // written unchanged
};

} // namespace torva
