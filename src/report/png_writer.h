#pragma once
#include <string>

#include "report/montage.h"

namespace torva::report {

// Writes `image` as an 8-bit RGB PNG file; an error naming `path`, or an empty string.
std::string writePng(const std::string &path, const RgbImage &image);

} // namespace torva::report
