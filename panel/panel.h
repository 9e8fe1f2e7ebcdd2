// The whole panel: the modules a panel file names, every gauge it places,
// and the aircraft that flies behind them. The panel works its gauges through
// sessions only (session/session.h: one per module, all in this process on
// the panel's host for now): it steps the aircraft, hands the sessions one
// SimulatorState made from it at the panel's update rate, gives the aircraft
// the key events and GPS requests the gauges send, keeps the windows'
// visibility (the gauges' toggles turn it), routes pointer events at window
// pixels to the gauge under them and draws whole windows from the gauges'
// values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/render.h"
#include "panel/config.h"
#include "session/in_process.h"
#include "session/start.h"
#include "sim/sim.h"

namespace panel {

class Panel {
 public:
  // Loads every module the configuration names from gauges_folder (by file
  // base name; the platform's extensions are tried), each in a session of
  // its own, opens every placed gauge at its scale (a size the file leaves
  // out is the gauge's background bitmap's, as the module describes it),
  // shows the windows the file marks visible and gives every gauge a first
  // update. Throws panel::Error naming the panel file's line for a module
  // that is not in the folder or cannot be loaded (with the nearest names the
  // folder holds), a gauge the module does not carry (with the nearest it
  // does) and a gauge reaching outside its window.
  // sessions says where the modules run (in this process, each in a runner
  // of its own, the Windows ones under which Wine).
  Panel(Config config, const std::filesystem::path& gauges_folder, const sim::Flight& flight,
        const session::StartOptions& sessions = {});
  // The same on a host of the caller's (a scenario script's), which must
  // outlive the panel and have no modules of the panel's names loaded.
  Panel(Config config, const std::filesystem::path& gauges_folder, const sim::Flight& flight, host::Host& host,
        const session::StartOptions& sessions = {});
  ~Panel();
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  host::Host& host() { return *host_; }
  sim::Aircraft& aircraft() { return *aircraft_; }
  // A new aircraft for the flight, from its start; the gauges stay.
  void start_flight(const sim::Flight& flight);
  const Config& config() const { return config_; }

  struct Gauge {
    const Window* window = nullptr;
    const Placement* placement = nullptr;
    session::Session* session = nullptr;  // its module's; null for a gauge left out (see notes)
    uint32_t handle = 0;                  // the gauge in its session
    std::string name;  // GAUGE, or GAUGE@SECTION for a second placement of that name ("" when left out)
  };
  const std::vector<Gauge>& gauges() const { return gauges_; }
  const Gauge* gauge(const std::string& instance_name) const;
  // The module's session, or null when the panel loaded no module of that name.
  session::Session* session(const std::string& module) const;
  // The modules whose runner failed (crashed, hung, sent something damaged,
  // exited), with why: their gauges show as they last stood.
  std::vector<session::Stopped> stopped_modules() const;

  // Variables the panel's gauges have read that the aircraft does not
  // simulate (they read as 0), by token, in rising order: a module of
  // another author may read tokens our stand-in has never heard of. The
  // notes list those read by the first update.
  const std::vector<uint32_t>& unsimulated_tokens() const { return unsimulated_; }
  // Such a variable set by hand (any token the aircraft's catalogue lacks,
  // read yet or not): the gauges read the value from the next update on and
  // keep reading it, through a new flight and a reload, until it is set
  // again. Throws panel::Error for a token the aircraft simulates.
  void set_unsimulated(uint32_t token, host::Value value);
  // What it reads as: the value set by hand, else 0.
  host::Value unsimulated_value(uint32_t token) const;

  // Told of every key event a gauge sends, after the aircraft took it (known:
  // the aircraft knows the event).
  std::function<void(const host::KeyEvent&, bool known)> on_event;

  // What the panel had to leave out, one line each ("FILE:LINE: Gauge_Kavrel4
  // is a 64-bit module and this host is 32-bit: its gauges are left out").
  const std::vector<std::string>& notes() const { return notes_; }

  bool window_shown(uint32_t id) const;
  void show_window(uint32_t id, bool shown);

  // Whole updates at the panel's rate: the aircraft steps one update period,
  // its variables go into the host, its failures to the host's simulator,
  // and every gauge is updated. Seconds that do not fill a period are kept
  // for the next call; a negative or non-finite time does nothing.
  void advance(double seconds);
  // One update of the gauges from the aircraft as it stands.
  void update();
  // Failures a script switched on or off in the host (its fail and repair)
  // since the panel last carried them go to the aircraft, where they stay
  // until repaired, as the workbench's do; a key the aircraft does not know
  // stays the host's alone. Done by advance and update.
  void take_host_failures();
  double time() const { return aircraft_->time(); }

  enum class Pointer { press, drag, repeat, release, move };
  // A pointer at window pixel (x, y) of a shown window: routed to the gauge
  // under it (the last placed on top), turned into that gauge's bitmap
  // pixels. While the button is held, drags, repeats and the release go to
  // the gauge that got the press. False when no gauge is there (or the window
  // is hidden or unknown).
  bool pointer(uint32_t window_id, Pointer what, int x, int y);
  // The same at gauge-bitmap pixel (x, y) of one gauge (a page that knows
  // which gauge is under its pointer). The press is the panel's one press:
  // drags and the release go to the gauge that got it (false for a gauge
  // that holds none). True when the gauge's session took the event.
  bool pointer(const Gauge& gauge, Pointer what, int x, int y);
  // One repeat of the press held, at the point of its last press or drag, as
  // the host repeats a held button once per update; true when the pressed
  // area takes repeats (false with no press held).
  bool repeat();
  // The gauge that holds the press, or null.
  const Gauge* pressed() const { return pressed_; }

  // The simulator's state as the gauges were last handed it.
  const session::SimulatorState& state() const { return state_; }

  // The window as it stands: every gauge at its place and size, drawn at
  // scale screen pixels per window pixel, over the window's background
  // stretched to its size (over the panel's grey). Needs the renderer
  // (throws panel::Error where the build has none, and "FILE:LINE: ..." for
  // a background that cannot be read).
  host::render::Image render_window(uint32_t window_id, double scale);
  // The whole panel: every window side by side in file order, wrapping at
  // about 2400 pixels, 8-pixel gaps; a hidden window keeps its place as an
  // empty frame, so that a window opened shows up where it belongs.
  host::render::Image render_sheet(double scale);
  // The same two pictures, kept by the panel (no picture made anew each
  // time): valid until the next draw_window or draw_sheet, respectively.
  const host::render::Image& draw_window(uint32_t window_id, double scale);
  const host::render::Image& draw_sheet(double scale);

  // Loads the module's file again and re-creates its gauges at their
  // places; the aircraft flies on. The file is copied aside and that copy is
  // first loaded, with every gauge the panel places from it, on a host of
  // its own: a file that is missing, cut short, damaged or without one of
  // those gauges is refused with panel::Error, and the module loaded now
  // runs on with its gauges as they were. A checked copy is what replaces
  // the module (the file may be written again meanwhile); should even that
  // fail, the module's gauges are left out (null) and the Error says so.
  void reload_module(const std::string& module);
  // Takes a panel file read again (an edited one): every gauge is closed and
  // opened again at its new place and size, windows come and go, and a
  // window keeps whether it is shown unless the file changed its visible=.
  // The aircraft flies on. Throws panel::Error as the constructor does; the
  // panel is then empty of gauges until the next reconfigure.
  void reconfigure(Config config);
  // The file each module was first loaded from, by module name (a reloaded
  // module runs from a copy of it).
  const std::map<std::string, std::filesystem::path>& module_files() const { return module_files_; }

 private:
  void start();
  void open_gauges(const std::string& only_module);
  int module_bitness(const std::string& module) const;
  bool module_file_found(const std::string& module) const;  // in the gauges folder, by base name
  void add_left_out(const Window& w, const Placement& p);
  // The aircraft as the gauges see it, into state_.
  void make_state();
  // What the gauges sent: the events to the aircraft, the toggles to the
  // windows, a GPS request to the aircraft's request record.
  void deliver(const session::Sent& sent);
  void note_unsimulated();
  // The module file's session, as the panel's start options place it.
  std::unique_ptr<session::Session> start_session(const std::string& file);
  void let_go_of(const std::string& module);
  void check_window_scale(double scale) const;
  // Draws the window's gauges (their pictures in window_gauges_); true when
  // any picture was drawn anew.
  bool draw_gauges(const Window& w, double scale);
  // Those pictures over the window's grey, its corner at (left, top) of onto.
  void paint_window(const Window& w, double scale, host::render::Image& onto, int left, int top);
  // The window's background picture stretched to width x height over the
  // grey, or null for a window without one (background.cpp).
  const host::render::Image* window_ground(const Window& w, int width, int height);

  static constexpr uint32_t kPanelGrey = 0xFF3A3D40;  // the panel's paint where no background is

  Config config_;
  std::filesystem::path gauges_folder_;
  std::unique_ptr<sim::Aircraft> aircraft_;
  std::unique_ptr<host::Host> own_host_;
  host::Host* host_;
  session::StartOptions start_options_;
  std::map<std::string, std::unique_ptr<session::Session>> sessions_;  // by module name
  std::map<uint32_t, bool> windows_;                                   // by id: shown
  session::SimulatorState state_;                                      // the last update's, its room kept
  std::vector<session::Session*> all_sessions_;                        // the last update's, its room kept
  std::vector<session::Session::Update> updates_;                      // the same
  std::vector<uint32_t> unsimulated_;
  std::map<uint32_t, host::Value> by_hand_;  // unsimulated variables set by hand
  std::shared_ptr<host::render::Renderer> renderer_;
  struct Ground {
    host::render::Image source, drawn;  // the file's picture; the last one stretched
  };
  std::map<uint32_t, Ground> grounds_;  // by window id
  std::vector<Gauge> gauges_;
  host::render::Image window_picture_, sheet_;     // the kept pictures of draw_window and draw_sheet
  std::vector<std::pair<int, int>> sheet_places_;  // each window's corner on the sheet
  std::vector<std::pair<const Gauge*, const host::render::Image*>> window_gauges_;  // pictures of draw_gauges
  enum SheetPaint : uint8_t { kNotPainted, kPaintedShown, kPaintedHidden };
  std::vector<SheetPaint> sheet_shown_;  // per window: how the sheet shows it now
  double sheet_scale_ = 0;
  bool sheet_valid_ = false;  // the sheet shows the gauges' last pictures
  std::vector<std::string> notes_;
  std::set<std::string> left_out_;                             // modules of the other bitness
  std::map<std::string, std::filesystem::path> module_files_;  // the file each module was first loaded from
  std::map<std::string, std::filesystem::path> copies_;        // the folder a reloaded module runs from, by module
  const Gauge* pressed_ = nullptr;                             // the gauge that got the press
  int pressed_x_ = 0, pressed_y_ = 0;                          // its last press or drag, in its bitmap pixels
  std::set<uint32_t> carried_failures_;                        // what the panel last gave the host
  std::set<uint32_t> host_failures_;                           // keys the aircraft does not know, failed in the host
  double pending_ = 0;                                         // seconds not yet a whole update
  int64_t updates_made_ = 0;                                   // since the flight's start
  int64_t steps_given_ = 0;                                    // aircraft steps asked for since then
};

}  // namespace panel
