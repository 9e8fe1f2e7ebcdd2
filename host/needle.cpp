#include "host/needle.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace host {

double fold_angle(double degrees) {
  if (!std::isfinite(degrees)) return 0;
  double a = std::fmod(degrees, 360.0);
  if (a < 0) a += 360.0;
  if (a >= 360.0) a -= 360.0;  // -tiny + 360 rounds to 360
  return a == 0 ? 0 : a;       // no negative zero
}

double direction(frame::Point pivot, frame::Point point) {
  const double dx = static_cast<double>(point.x) - pivot.x;
  const double dy = static_cast<double>(point.y) - pivot.y;
  return fold_angle(std::atan2(dy, dx) * 180.0 / std::numbers::pi);
}

namespace {

// The walk along the rows, each row's direction from direction_of(i).
template <typename Direction>
double walk_rows(std::span<const frame::NonlinearityRow> rows, Direction direction_of, double value, double hold) {
  if (std::isnan(value)) return hold;
  if (rows.empty()) return std::isfinite(value) ? value : hold;
  double unwrapped = direction_of(0);
  if (!(value > rows[0].value)) return unwrapped;
  double previous_direction = unwrapped;
  for (size_t i = 1; i < rows.size(); ++i) {
    const double next_direction = direction_of(i);
    double turn = next_direction - previous_direction;
    if (turn < 0) turn += 360.0;  // always clockwise to the next row
    previous_direction = next_direction;
    const double v0 = rows[i - 1].value, v1 = rows[i].value;
    if (value < v1 && v1 > v0) {
      // Rows too far apart for a double (or at an infinity) give no fraction:
      // the needle rests at the lower row.
      const double fraction = (value - v0) / (v1 - v0);
      return std::isfinite(fraction) ? unwrapped + turn * fraction : unwrapped;
    }
    unwrapped += turn;
  }
  return unwrapped;  // at or beyond the last row
}

}  // namespace

double needle_angle(frame::Point pivot, std::span<const frame::NonlinearityRow> rows, double value, double hold) {
  return walk_rows(
      rows, [&](size_t i) { return direction(pivot, rows[i].point); }, value, hold);
}

double needle_angle(std::span<const frame::NonlinearityRow> rows, std::span<const double> directions, double value,
                    double hold) {
  return walk_rows(
      rows.first(std::min(rows.size(), directions.size())), [&](size_t i) { return directions[i]; }, value, hold);
}

double limit_turn(double current, double target, double max_turn) {
  if (max_turn <= 0) return target;
  const double delta = target - current;
  if (delta > max_turn) return current + max_turn;
  if (delta < -max_turn) return current - max_turn;
  return target;
}

}  // namespace host
