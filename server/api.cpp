#include "server/api.h"

#include <nlohmann/json.hpp>

namespace server {

namespace {

ApiAnswer refuse(int status, std::string reason) {
  ApiAnswer a;
  a.status = status;
  a.reason = std::move(reason);
  return a;
}

ApiAnswer ok(std::string content_type, std::string body) {
  ApiAnswer a;
  a.status = 200;
  a.content_type = std::move(content_type);
  a.body = std::move(body);
  return a;
}

// A number of at most nine digits, or nothing.
bool small_number(const std::string& n) {
  return !n.empty() && n.size() <= 9 && n.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

ApiAnswer api_answer(const Workbench& workbench, std::string_view target) {
  const auto mark = target.find('?');
  const std::string path(target.substr(0, mark));
  const std::string query(mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1));
  if (path == "/api/render-arguments" || path == "/api/elements") {
    // ?gauge=N
    if (query.rfind("gauge=", 0) != 0) return refuse(400, "wants ?gauge=N");
    const std::string n = query.substr(6);
    if (!small_number(n)) return refuse(400, "the gauge is a number");
    const size_t g = std::stoul(n);
    const auto json = path == "/api/elements" ? workbench.elements(g) : workbench.render_arguments(g);
    if (!json) return refuse(404, "no gauge " + n);
    return ok("application/json", *json);
  }
  if (path.rfind("/api/background/", 0) == 0) {
    // /api/background/ID[?v=...]: the address names the file's version, so
    // the browser keeps the picture.
    const std::string n = path.substr(16);
    if (!small_number(n)) return refuse(400, "the window is a number");
    const auto png = workbench.background(static_cast<uint32_t>(std::stoul(n)));
    if (!png) return refuse(404, "window " + n + " has no background");
    ApiAnswer a = ok("image/png", *png);
    a.cache = "public, max-age=86400, immutable";
    return a;
  }
  if (path == "/api/palette") return ok("application/json", workbench.palette());
  if (path.rfind("/api/palette/", 0) == 0) {
    // /api/palette/MODULE/GAUGE.png: a gauge's picture at its bitmap's size.
    const std::string rest = path.substr(13);
    const auto slash = rest.find('/');
    const bool named = slash != std::string::npos && rest.size() > slash + 5 &&
                       rest.compare(rest.size() - 4, 4, ".png") == 0 &&
                       rest.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_/.") ==
                           std::string::npos &&
                       rest.find('/', slash + 1) == std::string::npos;
    if (!named) return refuse(400, "wants /api/palette/MODULE/GAUGE.png");
    const auto png = workbench.palette_picture(rest.substr(0, slash), rest.substr(slash + 1, rest.size() - slash - 5));
    if (!png) return refuse(404, "no such gauge in the palette");
    ApiAnswer a = ok("image/png", *png);
    a.cache = "public, max-age=3600";
    return a;
  }
  if (path == "/api/statistics") {
    const auto& s = workbench.statistics();
    return ok("application/json", nlohmann::json{{"steps", s.steps},
                                                 {"picturesDrawn", s.pictures_drawn},
                                                 {"picturesSent", s.pictures_sent},
                                                 {"pictureBytesSent", s.picture_bytes_sent}}
                                      .dump());
  }
  return refuse(404, "no such answer");
}

}  // namespace server
