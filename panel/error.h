// Every refusal of the panel: a panel file that cannot be read or that names
// what does not exist, always as "FILE:LINE: problem" (a missing file: "FILE:
// problem").
#pragma once

#include <stdexcept>

namespace panel {

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace panel
