// make_backgrounds FOLDER [--scale S]
//
// Draws the windows' background pictures (artwork/backgrounds.cpp) into the
// folder of the panel files (panel/aircraft), each where its panel file names
// it: the pictures are committed beside the panel files, which name them
// relative to themselves. Run it again after a change to the drawing or to a
// placement, and look at the result.
#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "artwork/backgrounds.h"

int main(int argc, char** argv) {
  std::string folder;
  double scale = 2;  // sharp on a high-density screen, and the same picture stretched at 1x
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--scale" && i + 1 < argc) {
      scale = std::atof(argv[++i]);
    } else if (folder.empty()) {
      folder = a;
    } else {
      folder.clear();
      break;
    }
  }
  if (folder.empty() || !(scale > 0) || scale > 4) {
    std::cerr << "usage: make_backgrounds FOLDER [--scale S]   (FOLDER: panel/aircraft; S: 0 to 4, default 2)\n";
    return 2;
  }
  for (const artwork::Background& b : artwork::panel_backgrounds()) {
    const std::filesystem::path out = std::filesystem::path(folder) / b.file;
    cairo_surface_t* surface = artwork::draw_background(b, scale);
    const cairo_status_t status = cairo_surface_write_to_png(surface, out.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
      std::cerr << "make_backgrounds: cannot write " << out.string() << ": " << cairo_status_to_string(status) << '\n';
      return 1;
    }
    std::cout << out.string() << '\n';
  }
  return 0;
}
