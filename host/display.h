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

// What an element's last update worked out, before its failure applied: what
// a script's show, strip and trend print beside what the element shows. A
// front end that only draws never needs it.
struct Reading {
  // The update's own display: x, y and turn the callbacks' values (a needle's
  // and an icon's value in x), the needle's angle, the icon's state, where
  // the strip stands, the string's text. The same as what the element shows
  // unless it is failed.
  Display fresh;
  double turned = 0;                  // needle: degrees turned along its dial since its first update
  double offset_x = 0, offset_y = 0;  // slider: the offset the host wrote (value x scale, the last finite one)
  bool failed = false;                // a failure key the element carries is reported ...
  uint32_t failure_action = 0;        // ... and this is its action

  bool operator==(const Reading&) const = default;
};

}  // namespace host
