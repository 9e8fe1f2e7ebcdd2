// The workbench's read-only answers under /api/, as the server gives them:
// what panelhost render needs to draw a gauge, what its elements show, a
// window's background picture, a gauge's description and bitmaps as the
// page draws it, the fonts strings are drawn in, and the statistics.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "server/workbench.h"

namespace server {

struct ApiAnswer {
  int status = 0;                  // 200, or the HTTP refusal: 400, 404
  std::string content_type, body;  // set on 200
  const char* cache = "no-store";  // the Cache-Control of a 200
  std::string reason;              // why a refusal, in words
  std::string etag;                // names this version of the body ("" for none)
};

// target: the request target as it came ("/api/elements?gauge=3");
// if_none_match: the request's If-None-Match (the tags the browser keeps), an
// answer of the same tag is 304 without a body. fonts: the folder of the
// Liberation fonts ("" : the system's, PANEL_FONT_DIR).
ApiAnswer api_answer(const Workbench& workbench, std::string_view target, std::string_view if_none_match = {},
                     const std::filesystem::path& fonts = {});

}  // namespace server
