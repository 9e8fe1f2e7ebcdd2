// The workbench: the panel and the aircraft driven as the simulator drives
// them, seen and worked by any number of pages. It knows no sockets: the
// server hands it each page's messages and gives it a Client to answer
// through. Everything runs on one thread (the server's), but for a
// recording's replay, which flies a panel of its own on a thread of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "server/cockpit.h"
#include "server/pictures.h"

namespace server {

class Recorder;

// A page, as the workbench sees it.
class Client {
 public:
  virtual ~Client() = default;
  virtual void send_text(std::string text) = 0;
  // A binary message under a key (a gauge's picture, a drawing surface's
  // picture); one still waiting under the same key is replaced, so a slow
  // page skips pictures instead of queueing them.
  virtual void send_picture(size_t key, std::shared_ptr<const std::string> frame) = 0;

  double scale = 1;        // the density this page draws at: 1 or 2
  bool page_draws = true;  // draws the gauges itself from their values (else the server's pictures)
  bool greeted = false;    // has sent its hello
  // What the page records as a test, while it records: everything done to
  // the panel, from any page.
  struct Recording;
  std::shared_ptr<Recording> recording;
};

// Why a message is refused: the server closes the page's socket with code.
struct Refusal {
  uint16_t code;  // 1003 unsupported data, 1007 bad payload, 1008 policy, 1009 too big
  std::string reason;
};

inline constexpr size_t kMaxMessageBytes = 16 * 1024;  // a page's message
inline constexpr uint32_t kPictureMagic = 0x31504750;  // "PGP1", little-endian: a gauge's picture
inline constexpr uint32_t kSurfaceMagic = 0x31534750;  // "PGS1": a drawing surface's picture (PNG)

struct WorkbenchOptions {
  std::filesystem::path gauges_folder;  // where the modules were loaded from
  std::filesystem::path panelhost;      // the runner of a recording's replay ("": found as session::start does)
  bool watch_modules = true;            // reload a module whose file changed (and the panel file)
  // The editor saves the panel file the workbench was started with, and
  // only that; without it the page can edit but not save, and is told why.
  bool panel_editable = false;
  std::string not_editable;  // why not, in words
  bool stress = false;       // every step moves every instrument first (Cockpit::stress): the benchmark's load
};

// A file the page fetches once and the browser keeps: its bytes and the
// tag that names this version of it.
struct Fetched {
  std::string content_type, body, etag;
};

class Workbench {
 public:
  Workbench(std::unique_ptr<Cockpit> cockpit, WorkbenchOptions options);
  ~Workbench();

  Cockpit& cockpit() { return *cockpit_; }
  double period() const;  // seconds between steps: 1 / update rate

  void attach(Client& client);
  void detach(Client& client);
  // One text message of a page. A refusal changes nothing; the caller closes.
  std::optional<Refusal> receive(Client& client, std::string_view message);

  // One update period: a held press repeats, the aircraft steps, and what
  // the gauges show now goes to every page (the displays that changed, the
  // surfaces' new pictures, or the server's pictures), then the state
  // (variables, events, windows).
  void step();
  // Looks at the module files; a changed one is reloaded. Then at the panel
  // file (watch_panel).
  void watch_modules();
  // A panel file changed on disk (by a person's editor) builds the panel
  // anew, the aircraft flying on; one with a mistake is shown to the pages
  // with its file and line, and the last good panel stays.
  void watch_panel();

  // The editor's palette (JSON: every gauge of every module in the gauges
  // folder with its size, and the pictures the windows may take as their
  // background), and one gauge's picture (PNG bytes).
  std::string palette() const;
  std::optional<std::string> palette_picture(const std::string& module, const std::string& gauge) const;

  // For the tests: what panelhost render needs to draw the gauge in the
  // current state (JSON), or nothing for an unknown gauge.
  std::optional<std::string> render_arguments(size_t gauge) const;
  // What every element of the gauge shows (JSON: path, kind, bitmap, and
  // the display as the frame message sends it), or nothing for an unknown
  // gauge.
  std::optional<std::string> elements(size_t gauge) const;
  // The panel, its variables and its vocabulary as JSON (the hello answer).
  std::string description() const;
  // The window's background picture (a PNG file's bytes), or nothing when
  // the window is unknown, has none, or its file cannot be read.
  std::optional<std::string> background(uint32_t window) const;
  // A gauge as the page draws it, fetched once per description: its
  // description (host::to_json, with where each bitmap lies in the atlas)
  // as JSON, and every bitmap it names in one PNG atlas. Nothing for a
  // gauge not open.
  std::optional<Fetched> gauge_description(size_t gauge) const;
  std::optional<Fetched> gauge_bitmaps(size_t gauge) const;

  // Recordings being replayed, or waiting to be (one replays at a time).
  size_t replays() const;

  struct Statistics {
    uint64_t steps = 0, pictures_drawn = 0, pictures_sent = 0, picture_bytes_sent = 0;
    uint64_t frames_sent = 0, frame_bytes_sent = 0, surfaces_sent = 0, surface_bytes_sent = 0;
  };
  const Statistics& statistics() const { return statistics_; }

 private:
  struct Sent;
  void greet(Client& client);
  void send_everything(Client& client);
  std::optional<Refusal> pointer(Client& client, const void* message);
  // What the gauges show now, to every page (after an update).
  void send_changes();
  // A picture to the page under its key, unless it was the last one sent it
  // there (or always).
  void send_to(Client& client, size_t key, const std::shared_ptr<const std::string>& message, uint64_t serial,
               bool always);
  std::shared_ptr<const std::string> draw(size_t gauge, double scale);
  void send_state(bool everything);
  void broadcast(const std::string& text);
  std::optional<Refusal> start_recording(Client& client);
  // The page's recording ends: its script is replayed on a thread of its
  // own, and sent to the page when done (take_replays).
  void finish_recording(Client& client);
  void take_replays();
  // Every recording at work (of every page).
  std::vector<Recorder*> recorders();
  // A gauge-bitmap pixel as the window pixel the script's pointer commands
  // take: one that the panel turns back into that very pixel where there is
  // one (a gauge drawn larger than its bitmap), else the nearest.
  std::pair<int, int> window_point(size_t gauge, int x, int y) const;
  void forget_gauges();
  // What the renderer keeps of every open gauge (before a rebuild).
  void forget_drawings();
  double placement_scale(size_t gauge) const;
  std::optional<Refusal> save_panel(Client& client, const void* message);
  // After the panel was built anew: pictures, and every page told.
  void panel_rebuilt(const std::string& notice);
  // The panel built anew from the file's text; false (the reason in
  // panel_error_, the last good panel kept) when it cannot be.
  bool rebuild_panel(const std::string& text);
  mutable std::map<std::string, std::optional<std::string>> palette_pictures_;  // "MODULE!GAUGE" -> PNG
  std::string panel_error_;  // the panel file's mistake on disk, "" when it reads
  std::pair<std::filesystem::file_time_type, uintmax_t> panel_stamp_{};

  std::unique_ptr<Cockpit> cockpit_;
  WorkbenchOptions options_;
  Pictures renderer_;  // the server's pictures, where the build draws them
  std::vector<Client*> clients_;
  Client* holder_ = nullptr;    // the page whose press the panel holds
  std::unique_ptr<Sent> sent_;  // what the pages were last sent of each gauge
  uint64_t last_serial_ = 0;    // of the pictures and surfaces' pictures made
  // What each page was last sent under each picture key: the serial (0: none).
  std::map<const Client*, std::map<size_t, uint64_t>> sent_pictures_;
  std::map<uint32_t, host::Value> sent_values_;  // what the pages were last told
  std::map<uint32_t, bool> sent_windows_;
  std::vector<uint32_t> sent_unsimulated_;  // the tokens read, not simulated, the pages were told of
  size_t sent_events_ = 0;
  std::string sent_gps_, sent_plan_;  // as sent, to send them again only when they change
  std::map<std::string, std::filesystem::file_time_type> module_times_;
  Statistics statistics_;
  std::string epoch_;  // names this run of the server in every tag
  struct Replays;
  std::unique_ptr<Replays> replays_;  // last: its threads are joined before the rest goes
};

// The short help text of a help id, or "" for an id the table lacks.
std::string help_text(uint32_t help_id);
// Our own text for a lever or switch whose gauge data carry no help id
// over it: by the gauge's name and the area's place in its mouse list; "" for
// an area the table lacks.
std::string area_help_text(const std::string& gauge_name, size_t area);
// The help text the page shows at (x, y) of the gauge: that of the help id
// the host found there (the innermost parent's, hover_help_id), else the
// innermost area's own.
std::string help_text_at(const host::GaugeDescription& gauge, uint32_t hover_help_id, int64_t x, int64_t y);
// Every help id the table knows.
std::vector<uint32_t> help_ids();

}  // namespace server
