// Where a gauge instance of this process becomes values (session/values.h):
// its description with its bitmaps as pixels, its frame (what every element
// shows, its drawing surfaces' finished pictures) and the painting of those
// surfaces. The one place that reads an instance for the seam: the in-process
// session and the renderer's instance adapter both come through here.
#pragma once

#include "host/host.h"
#include "session/values.h"

namespace host {

// The instance's description (describe) with every carried bitmap its
// elements name, as pixels, and a new serial.
session::GaugeDescription describe_values(const GaugeInstance& gauge);

// The instance as it stands into frame (its room kept): every element's
// ElementState::shown and its reading, and every drawing surface's last
// finished picture (the pixels copied only when the picture moved on).
// frame.changed says whether anything differs from what frame held before.
void frame_values(const GaugeInstance& gauge, session::GaugeFrame& frame);

// What the element's last update worked out, before its failure, into
// reading (its text's room kept).
void read_element(const ElementState& element, Reading& reading);

// Has the instance paint its drawing surfaces at scale: a surface kept while
// its size stays, a new one starting as the element's bitmap at that scale
// (nearest pixel). One result per drawing surface into results (its room
// kept); a surface whose bitmap the module does not carry gets none.
void paint_values(GaugeInstance& gauge, double scale, std::vector<PreDrawResult>& results);

}  // namespace host
