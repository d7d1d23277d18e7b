// Where something stands in a patch, as every message names it.
#pragma once

#include <string>

namespace qhost {

/// "FILE:LINE", or "FILE" for a line of 0 (no place in the text).
std::string PlaceOf(const std::string& file, int line);

}  // namespace qhost
