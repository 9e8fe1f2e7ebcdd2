// Where a needle points: its value through its nonlinearity table.
#pragma once

#include <span>

#include "frame/gauge_model.h"

namespace host {

// The direction from pivot to point, degrees clockwise from the +x axis
// (y grows downward), in [0, 360).
double direction(frame::Point pivot, frame::Point point);

// The needle's unwrapped angle for value: without rows the value itself;
// with rows the angle interpolated linearly in value between the two rows
// around it, turning clockwise from the first row's direction to the next
// one's (so consecutive rows may span up to a whole turn). Values beyond the
// first or last row rest at that row. A value that is not a number gives
// `hold` (the angle the needle has now).
double needle_angle(frame::Point pivot, std::span<const frame::NonlinearityRow> rows, double value, double hold);

// The same with the rows' directions from the pivot given (directions[i] =
// direction(pivot, rows[i].point)), as the host keeps them for each needle.
double needle_angle(std::span<const frame::NonlinearityRow> rows, std::span<const double> directions, double value,
                    double hold);

// One update's movement: from current toward target by at most max_turn
// degrees (0: no limit).
double limit_turn(double current, double target, double max_turn);

// An angle folded into [0, 360).
double fold_angle(double degrees);

}  // namespace host
