// The aircraft's panel configuration: an INI file of window sections, each
// listing the gauges it shows.
//
//   [Panel]
//   update_rate=18                        ; gauge updates a second (default 18)
//
//   [Window00]
//   title=Main panel
//   ident=1000                            ; the window's number (1003: the altimeter's)
//   position=0, 0                         ; where the window opens on the screen
//   size=1280, 560                        ; its pixels
//   visible=1                             ; shown when the panel opens (default 0)
//   background=main_panel.png             ; a PNG drawn under the gauges, stretched to the window
//   gauge00=Gauge_Kavrel!Altimetro, 300, 20, 200
//
// gaugeNN=MODULE!GAUGE, X, Y[, W[, H]]: the gauge drawn with its top left at
// window pixel (X, Y), W pixels wide (default: its bitmap's width) and H high
// (default: its bitmap's height at that width's scale). Later gauges lie over
// earlier ones.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "panel/error.h"

namespace panel {

struct Placement {
  std::string module, gauge;        // "Gauge_Kavrel", "Altimetro"
  std::string key;                  // "gauge03"
  int x, y;                         // window pixels
  int width, height;                // as drawn: the file's, or worked out from the bitmap (never 0 once read)
  int bitmap_width, bitmap_height;  // the gauge's background bitmap
  int line;
};

struct Window {
  std::string section, title;        // "Window03", "Altimeter, large"
  uint32_t id;                       // ident
  int x, y, width, height;           // position and size
  bool visible;                      // shown when the panel opens
  std::filesystem::path background;  // the picture under the gauges ("" : the panel's grey), as the
                                     // file names it joined to the panel file's folder
  int background_line;               // of its entry
  std::vector<Placement> gauges;
  int line;  // of the section
};

struct Config {
  std::filesystem::path file;
  double update_rate;  // gauge updates a second
  std::vector<Window> windows;
  // What is allowed but likely a mistake ("FILE:LINE: ..."): a module of the
  // other edition than the rest of the panel's. The panel's notes hold them.
  std::vector<std::string> notes;

  const Window* window(uint32_t id) const;
};

inline constexpr double kDefaultUpdateRate = 18;

// Reads and checks a panel file against the modules the project builds.
// Throws panel::Error "FILE:LINE: problem": unknown modules and gauges (with
// the nearest names), bad numbers, a gauge outside its window, duplicate
// sections, entries and window idents, a missing file ("FILE: ..."), a
// background that is not a PNG file inside the panel file's folder.
Config read_config(const std::filesystem::path& file);
// The same for a file's text (file names it in messages).
Config read_config_text(const std::string& text, const std::filesystem::path& file);

}  // namespace panel
