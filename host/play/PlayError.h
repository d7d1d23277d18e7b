// Live play that cannot start or go on: what() is one line for the user.
#pragma once

#include <stdexcept>

namespace qhost {

class PlayError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace qhost
