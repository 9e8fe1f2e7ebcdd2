// The workbench's read-only answers under /api/, as the server gives them:
// what panelhost render needs to draw a gauge, what its elements show, a
// window's background picture and the drawing statistics.
#pragma once

#include <string>
#include <string_view>

#include "server/workbench.h"

namespace server {

struct ApiAnswer {
  int status = 0;                  // 200, or the HTTP refusal: 400, 404
  std::string content_type, body;  // set on 200
  const char* cache = "no-store";  // the Cache-Control of a 200
  std::string reason;              // why a refusal, in words
};

// target: the request target as it came ("/api/elements?gauge=3").
ApiAnswer api_answer(const Workbench& workbench, std::string_view target);

}  // namespace server
