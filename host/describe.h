// What a gauge declares, as one description: its header fields, its element
// tree (with every parameter drawing it needs), its mouse areas and the
// bitmaps it uses. `show` and `areas` print from it, `panelhost list` lists
// it, the tests compare it with the gauge tables, the workbench outlines its
// areas, it crosses the seam to the renderer and every other front end inside
// session::GaugeDescription, and to_json gives it as JSON (what
// `panelhost list --json` prints).
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "frame/gauge_model.h"

namespace host {

class GaugeInstance;

// A variable an element reads.
struct TokenRead {
  std::string role;  // "value" (needle, icon), "x", "y", "turn", "text 1".."text 3"
  uint32_t token = 0;
  // The type the host delivered it in at the last update: "number",
  // "integer", or "none" before the first update.
  std::string type;
};

struct FailureDescription {
  uint32_t key = 0;
  uint32_t action = 0;
};

struct ElementDescription {
  std::string path;  // "1", "1.2": position in the tree
  int depth = 0;
  uint32_t kind = 0;
  std::string kind_name;  // "static", "needle", "string", "slider", "icon", "moving", "sprite", "unknown"
  uint32_t bitmap = 0;
  // Every bitmap the element shows: an icon's states, a moving image's or
  // sprite's window after its strip or texture; none for strings.
  std::vector<uint32_t> bitmaps;
  frame::Point position{};
  frame::Point offset{};  // needle pivot, sprite centre
  uint32_t draw_flags = 0;
  bool drawing_surface = false;  // draw flag 0x20 on a static image
  bool has_callback = false;     // any element callback is set
  std::vector<TokenRead> tokens;
  std::vector<FailureDescription> failures;  // in list order, up to the end record

  // What drawing the element needs beyond what it shows (host::Display):
  // the parameters of its kind, 0 or empty for the kinds without them.
  uint32_t icon_states = 0;                        // icon: number of states
  double scale_x = 0, scale_y = 0;                 // slider, sprite: pixels per unit of x and y
  double scale_turn = 0;                           // sprite: degrees per unit of the turn
  float texture_scale_x = 0, texture_scale_y = 0;  // sprite
  struct Text {                                    // string
    int box_width = 0, box_height = 0;
    uint32_t colour = 0, background = 0, highlight = 0;  // Windows colours, 0x00BBGGRR
    std::string font_face;
    uint32_t font_weight = 0, charset = 0, format = 0, max_chars = 0;
  } text;
};

struct AreaDescription {
  size_t index = 0;       // position in the gauge's mouse list
  uint32_t type = 0;      // 1 parent, 2 child, 4 tooltip
  std::string type_name;  // "parent", "child", "tooltip"
  int depth = 0;          // 1 for an outermost parent
  frame::Box declared{};  // as listed, relative to the enclosing parent
  frame::Box box{};       // resolved to gauge coordinates
  int32_t cursor = -1;
  uint32_t help_id = 0;
  uint32_t flags = 0;
  uint32_t key_event = 0;  // tooltip: its argument count
  std::string action;      // "event", "function", "tooltip" or "none"
};

struct BitmapUse {
  uint32_t id = 0;
  bool carried = false;  // the module carries it
  int width = 0, height = 0, bits_per_pixel = 0;
};

struct GaugeDescription {
  std::string module;  // the loaded module's name
  std::string name;
  uint32_t version = 0;
  uint32_t size_value = 0;
  bool has_callback = false;                 // the gauge callback
  int width = 0, height = 0;                 // the background bitmap's size (0 when missing)
  std::vector<ElementDescription> elements;  // drawing order
  std::vector<AreaDescription> areas;        // list order
  std::vector<BitmapUse> bitmaps;            // every bitmap the elements name, by number
};

// The element kind's short name, as `show` prints it.
const char* element_kind_name(uint32_t kind);

GaugeDescription describe(const GaugeInstance& gauge);

nlohmann::json to_json(const GaugeDescription& description);

}  // namespace host
