#include "server/files.h"

#include <algorithm>
#include <system_error>

namespace server {

// On false, out holds the part decoded so far, so use it after true only. A '+' stays a '+'.
bool percent_decode(std::string_view in, std::string& out) {
  out.clear();
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      if (i + 2 >= in.size()) return false;
      const int hi = hex(in[i + 1]), lo = hex(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      // "%2F" gives 2 * 16 + 15 = 47, which is '/'.
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') return false;
    out += c;
  }
  return true;
}

namespace {

std::string content_type_of(const std::filesystem::path& p) {
  const std::string e = p.extension().string();
  if (e == ".html") return "text/html; charset=utf-8";
  if (e == ".js" || e == ".mjs") return "text/javascript; charset=utf-8";
  if (e == ".css") return "text/css; charset=utf-8";
  if (e == ".json") return "application/json";
  if (e == ".png") return "image/png";
  if (e == ".svg") return "image/svg+xml";
  if (e == ".ico") return "image/x-icon";
  return "application/octet-stream";
}

PageFile refuse(int status, std::string reason) {
  PageFile f;
  f.status = status;
  f.reason = std::move(reason);
  return f;
}

}  // namespace

void PathScrubber::add(const std::filesystem::path& absolute, std::string shown_as) {
  std::error_code ec;
  const auto folder = std::filesystem::canonical(absolute, ec);
  for (const std::filesystem::path& p : {absolute.lexically_normal(), ec ? absolute : folder}) {
#if defined(_WIN32)
    // C:\x\y as the system writes it, C:/x/y, and C:\\x\\y inside JSON
    // text; each also without its drive (\x\y, /x/y: a path on the current
    // drive, as Wine's programs are often handed them).
    if (!p.has_root_name() || !p.has_root_directory()) continue;
    const auto u8 = p.u8string();
    std::string native(u8.begin(), u8.end());
    while (native.size() > 1 && (native.back() == '\\' || native.back() == '/')) native.pop_back();
    const std::string root = p.root_name().string();
    if (native.size() <= root.size() + 1) continue;  // a drive's root names nothing of the machine
    for (const std::string& form : {native, native.substr(root.size())}) {
      std::string generic = form, escaped;
      for (char& c : generic)
        if (c == '\\') c = '/';
      for (const char c : form) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
      const std::pair<std::string, std::string> written[] = {{form, "\\"}, {generic, "/"}, {escaped, "\\\\"}};
      for (const auto& [s, separator] : written) {
        rules_.emplace_back(s + separator, "");
        rules_.emplace_back(s, shown_as);
      }
    }
#else
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    if (s.size() <= 1 || s.front() != '/') continue;  // "/" or a relative path names nothing of the machine
    rules_.emplace_back(s + "/", "");
    rules_.emplace_back(s, shown_as);
#endif
  }
  std::stable_sort(rules_.begin(), rules_.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

std::string PathScrubber::operator()(std::string text) const {
  for (const auto& [from, to] : rules_) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

PageFile page_file(const std::filesystem::path& folder, std::string_view target) {
  namespace fs = std::filesystem;
  if (target.empty() || target.front() != '/') return refuse(400, "the target must be a path beginning with '/'");
  const auto query = target.find_first_of("?#");
  std::string path;
  if (!percent_decode(target.substr(0, query), path)) return refuse(400, "malformed %-escape in the path");
  if (path.find('\\') != std::string::npos) return refuse(400, "backslashes are not allowed in a path");
  if (path == "/") path = "/index.html";

  // Word by word: no empty, "." or ".." words, nothing hidden.
  fs::path relative;
  size_t from = 1;
  while (from <= path.size()) {
    const size_t to = std::min(path.find('/', from), path.size());
    const std::string word = path.substr(from, to - from);
    if (word.empty() || word == "." || word == "..")
      return refuse(403, "the path leaves or skips around the page folder");
    if (word.front() == '.') return refuse(403, "hidden files are not served");
#if defined(_WIN32)
    // A drive, a stream (index.html::$DATA) or a name the system would
    // shorten (a trailing dot or blank) is no page file's name.
    if (word.find(':') != std::string::npos || word.back() == '.' || word.back() == ' ')
      return refuse(403, "the path names a drive, a stream or a shortened name");
#endif
    relative /= word;
    from = to + 1;
  }

  std::error_code ec;
  const fs::path root = fs::canonical(folder, ec);
  if (ec) return refuse(404, "the page folder is missing");
  const fs::path file = fs::canonical(root / relative, ec);
  if (ec) return refuse(404, "no such file");
  // The canonical file must lie below the canonical folder: a link that
  // points out of it is refused.
  const auto [end, _] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  if (end != root.end()) return refuse(403, "the file lies outside the page folder");
  if (!fs::is_regular_file(file, ec)) return refuse(404, "not a file");
  PageFile f;
  f.status = 200;
  f.path = file;
  f.content_type = content_type_of(file);
  return f;
}

}  // namespace server
