/*
 * Turns a request target into a finished answer value: status, headers' worth of fields and body.
 * The target is split at its first '?', then its path is compared with one route after another,
 * and the first that fits returns; a path that fits none is a 404. The routes that take a number
 * or a name from the request check its text before using it, and a lookup in the workbench that
 * finds nothing becomes a 404. Two small helpers build the refusals and the 200s, and a route then
 * sets the caching fields it needs.
 */
#include "server/api.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#ifndef PANEL_FONT_DIR
#define PANEL_FONT_DIR "/usr/share/fonts/truetype/liberation2"
#endif

namespace server {

namespace {

// Leaves content_type and body empty and the cache at its default "no-store", so a refusal is
// asked for again.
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
  // Nine digits give at most 999999999, so std::stoul can't overflow on any platform and a cast to
  // uint32_t loses nothing. The empty string is refused because std::stoul throws on it.
  return !n.empty() && n.size() <= 9 && n.find_first_not_of("0123456789") == std::string::npos;
}

// Kept by the browser under its tag: 304 when the browser has this version.
ApiAnswer fetched(const Fetched& f, std::string_view if_none_match) {
  ApiAnswer a = ok(f.content_type, f.body);
  a.etag = f.etag;
  a.cache = "no-cache";  // asked again each time, answered 304 while the tag stands
  // A substring search, so the tag is found in a list of several tags or behind a W/ prefix.
  if (!if_none_match.empty() && if_none_match.find(f.etag) != std::string_view::npos) {
    a.status = 304;
    a.body.clear();
  }
  return a;
}

}  // namespace

ApiAnswer api_answer(const Workbench& workbench, std::string_view target, std::string_view if_none_match,
                     const std::filesystem::path& fonts) {
  const auto mark = target.find('?');
  const std::string path(target.substr(0, mark));
  // The test for npos is needed: npos + 1 wraps to 0, and the whole target would become the query.
  const std::string query(mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1));
  if (path == "/api/render-arguments" || path == "/api/elements") {
    // ?gauge=N
    if (query.rfind("gauge=", 0) != 0) return refuse(400, "wants ?gauge=N");
    // Everything behind "gauge=" (6 characters) must be digits, so "gauge=3&x=1" is a 400.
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
  if (path.rfind("/api/gauge/", 0) == 0) {
    // /api/gauge/N (the description) and /api/gauge/N/bitmaps.png (the
    // atlas), ?v=SERIAL naming the description's version.
    std::string rest = path.substr(11);
    // "/bitmaps.png" is 12 characters long and must have something before it: "3/bitmaps.png" has
    // 13 and is cut to "3". Any other tail stays in rest and fails the number check.
    const bool bitmaps = rest.size() > 12 && rest.compare(rest.size() - 12, 12, "/bitmaps.png") == 0;
    if (bitmaps) rest.resize(rest.size() - 12);
    if (!small_number(rest)) return refuse(400, "the gauge is a number");
    const size_t g = std::stoul(rest);
    const auto f = bitmaps ? workbench.gauge_bitmaps(g) : workbench.gauge_description(g);
    if (!f) return refuse(404, "no gauge " + rest);
    return fetched(*f, if_none_match);
  }
  if (path.rfind("/api/font/", 0) == 0) {
    // The Liberation fonts the renderer draws strings in, by their own
    // names only.
    static const char* const kFonts[] = {"LiberationSans-Regular", "LiberationSans-Bold", "LiberationMono-Regular",
                                         "LiberationMono-Bold"};
    const std::string name = path.substr(10);
    bool known = false;
    // The whole name must match, so no slash or ".." from the request gets into the file path
    // built below.
    for (const char* f : kFonts) known |= name == f;
    if (!known) return refuse(404, "no font " + name);
    std::ifstream in((fonts.empty() ? std::filesystem::path(PANEL_FONT_DIR) : fonts) / (name + ".ttf"),
                     std::ios::binary);
    if (!in) return refuse(404, "font " + name + " is not installed");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    ApiAnswer a = ok("font/ttf", bytes.str());
    a.cache = "public, max-age=86400";
    return a;
  }
  if (path == "/api/palette") return ok("application/json", workbench.palette());
  if (path.rfind("/api/palette/", 0) == 0) {
    // /api/palette/MODULE/GAUGE.png: a gauge's picture at its bitmap's size.
    const std::string rest = path.substr(13);
    const auto slash = rest.find('/');
    // The size test comes first: it leaves at least one character for the gauge's name and keeps
    // size() - 4 from wrapping. The last test allows no second slash.
    const bool named = slash != std::string::npos && rest.size() > slash + 5 &&
                       rest.compare(rest.size() - 4, 4, ".png") == 0 &&
                       rest.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_/.") ==
                           std::string::npos &&
                       rest.find('/', slash + 1) == std::string::npos;
    if (!named) return refuse(400, "wants /api/palette/MODULE/GAUGE.png");
    // The 5 takes off the slash and ".png": "M/G.png" has 7 characters and its slash at 1, which
    // leaves 7 - 1 - 5 = 1 character, "G".
    const auto png = workbench.palette_picture(rest.substr(0, slash), rest.substr(slash + 1, rest.size() - slash - 5));
    if (!png) return refuse(404, kDrawsPictures ? "no such gauge in the palette" : kNoPictures);
    ApiAnswer a = ok("image/png", *png);
    a.cache = "public, max-age=3600";
    return a;
  }
  if (path == "/api/statistics") {
    const auto& s = workbench.statistics();
    return ok("application/json", nlohmann::json{{"steps", s.steps},
                                                 {"picturesDrawn", s.pictures_drawn},
                                                 {"picturesSent", s.pictures_sent},
                                                 {"pictureBytesSent", s.picture_bytes_sent},
                                                 {"framesSent", s.frames_sent},
                                                 {"frameBytesSent", s.frame_bytes_sent},
                                                 {"surfacesSent", s.surfaces_sent},
                                                 {"surfaceBytesSent", s.surface_bytes_sent}}
                                      .dump());
  }
  return refuse(404, "no such answer");
}

}  // namespace server
