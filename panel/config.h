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
// earlier ones. MODULE is any gauge module's file base name in the gauges
// folder, of any author: which gauges it carries and their bitmaps' sizes
// are what the loaded module says (the panel checks them when it loads it).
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
  int file_width, file_height;      // as the file gives them, 0 where it does not
  int width, height;                // as drawn: the file's, or worked out from the bitmap by the panel
                                    // (0 until the panel has loaded the module)
  int bitmap_width, bitmap_height;  // the gauge's background bitmap, as the module says (0 until loaded)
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

// Reads and checks a panel file. Throws panel::Error "FILE:LINE: problem":
// bad numbers, duplicate sections, entries and window idents, a missing file
// ("FILE: ..."), a background that is not a PNG file inside the panel file's
// folder. Unknown modules and gauges, and a gauge reaching outside its
// window, are the panel's to find once it has loaded the modules.
Config read_config(const std::filesystem::path& file);
// The same for a file's text (file names it in messages).
Config read_config_text(const std::string& text, const std::filesystem::path& file);

// Throws panel::Error "FILE:LINE: MODULE!GAUGE at X, Y drawn WxH reaches
// outside [SECTION] (WxH)" for a placement (its size known) past its window.
void check_inside(const Config& config, const Window& w, const Placement& p);

}  // namespace panel
