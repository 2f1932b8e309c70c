#pragma once
// Process endings of the commands' mains and the start-up. Every fatal input error leaves with
// kExitInputError so that shells and schedulers see the failure.
#include <cstdio>
#include <string>

#include "util/failure.h"

namespace torva {

// Writes `message` unchanged to `stream`, flushes both standard streams and ends the process.
[[noreturn]] void exitWithMessage(int status, std::FILE *stream, const std::string &message);

// Flushes both standard streams and ends the process.
[[noreturn]] void exitWithStatus(int status);

// Ends the process with `failure`: its message on its stream, then its status (as
// exitWithMessage). A pending stop signal ends it for the stop instead.
[[noreturn]] void endWith(const Failure &failure);

} // namespace torva
