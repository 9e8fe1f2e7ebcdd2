// The page's files: a request target turned into a file inside the page
// folder, or refused. Nothing outside the folder is ever served: the target
// is decoded, checked word by word, and the file's canonical path must lie
// below the folder's canonical path (a link pointing out is refused too).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server {

struct PageFile {
  int status = 0;              // 200, or the HTTP refusal: 400, 403, 404
  std::filesystem::path path;  // set on 200
  std::string content_type;    // from the file's extension
  std::string reason;          // why a refusal, in words
};

// target: the request target as it came ("/app.js?x=1"); "/" is index.html.
PageFile page_file(const std::filesystem::path& folder, std::string_view target);

// The machine's absolute paths taken out of text before it goes to a page:
// a path below a known folder becomes relative to it ("GAUGES/x.so" is
// "x.so"), the folder itself its stand-in.
class PathScrubber {
 public:
  // absolute: a folder (or a file) as the server may name it; both its form
  // as given and its canonical form are scrubbed.
  void add(const std::filesystem::path& absolute, std::string shown_as);
  std::string operator()(std::string text) const;

 private:
  std::vector<std::pair<std::string, std::string>> rules_;  // longest first
};

// %XX decoding of a path; false on a malformed escape or a decoded NUL.
bool percent_decode(std::string_view in, std::string& out);

}  // namespace server
