// The values a gauge shows and sends, as plain data: a variable's value, a
// key event, what one element shows. The host works them out; they cross
// the seam to whoever looks at a gauge (session/values.h) unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace host {

// A simulator variable keeps the type it was set with.
using Value = std::variant<double, int32_t>;
double as_number(const Value& v);

struct KeyEvent {
  uint32_t id = 0;
  int32_t value = 0;

  bool operator==(const KeyEvent&) const = default;
};

// What an element shows on the panel: what its last update computed, or what
// its failure makes of that. The renderer draws this and `show` prints it.
// Failure actions: 0 and 1 freeze the element where the last picture before
// the failure showed it; 2 is lost power (needles at the value 0, moving
// parts at rest, icons and strings dark); 3 is dark; any other shows the
// update's result.
struct Display {
  bool known = false;               // false: the element was never updated
  bool hidden = false;              // shows nothing (a dark lamp, a display without power)
  double angle = 0;                 // needle: degrees clockwise, in [0, 360)
  int32_t state = -1;               // icon: the state shown (-1 nothing)
  double x = 0, y = 0, turn = 0;    // axis values of sliders, moving images, sprites
  double strip_x = 0, strip_y = 0;  // moving image: strip pixel at the window's left and top edges
  std::string text;                 // string

  bool operator==(const Display&) const = default;
};

}  // namespace host
