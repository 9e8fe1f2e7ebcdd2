// panelhost: loads gauge modules and drives their gauges without the
// simulator. Each subcommand is a thin front end over the host library: it
// turns its arguments into calls on host::Host and prints what they return.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "host/describe.h"
#include "host/render.h"
#include "host/script.h"
#include "host/text.h"
#include "host/validate.h"
#include "panel/panel.h"
#include "panel/script_commands.h"
#include "session/in_process.h"
#include "session/serve.h"
#include "session/start.h"
#if defined(PANEL_HAVE_WORKBENCH)
#include "server/serve.h"
#endif

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// This program's own file, or "" where the system does not say.
fs::path own_file() {
  std::string exe;
#if defined(_WIN32)
  char buffer[MAX_PATH * 4] = {};
  const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  if (n > 0 && n < sizeof buffer) exe.assign(buffer, n);
#else
  std::error_code ec;
  exe = fs::read_symlink("/proc/self/exe", ec).string();
#endif
  return exe;
}

// The folder above bin/: the build folder (build/PRESET) or the install
// prefix. Empty when the program's file is not known.
fs::path own_prefix() {
  const fs::path exe = own_file();
  return exe.empty() ? fs::path() : exe.parent_path().parent_path();
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

// The modules folder beside this program: build/PRESET/modules in a build,
// PREFIX/Gauges in an installed copy. Empty when there is no such folder.
std::vector<std::string> default_module_path() {
  const fs::path prefix = own_prefix();
  if (prefix.empty()) return {};
  for (const char* folder : {"modules", "Gauges"})
    if (is_folder(prefix / folder)) return {(prefix / folder).string()};
  return {};
}

// An installed copy reads its flights from PREFIX/share/panelhost/flights,
// beside its own bin/, before the source tree's folder the build compiled
// in: the source tree need not be there (nor be the one it was built from).
void use_installed_flights() {
  const fs::path prefix = own_prefix();
  if (is_folder(prefix / "share" / "panelhost" / "flights"))
    sim::set_flights_folder(prefix / "share" / "panelhost" / "flights");
}

// The gauges folder a panel's modules are loaded from, for `panel` and
// `serve` alike: --gauges; else the first --module-path; else Gauges beside
// the panel file's folder (an aircraft's layout: PREFIX/panel.newer/panel.cfg
// beside PREFIX/Gauges) where it is there; else the modules folder beside
// this program; else that Gauges folder all the same (whose absence the
// panel then names).
std::string panel_gauges_folder(const std::string& given, const std::vector<std::string>& module_path,
                                const fs::path& panel_file, const std::vector<std::string>& build_modules) {
  if (!given.empty()) return given;
  if (!module_path.empty()) return module_path.front();
  const fs::path beside = fs::absolute(panel_file).parent_path().parent_path() / "Gauges";
  if (is_folder(beside) || build_modules.empty()) return beside.string();
  return build_modules.front();
}

// The file a module argument names: the argument itself where it is a
// file, else the first file of that name, or of that name with a module
// extension, in the module path's folders; the argument as given when none
// is (whose absence its reader then reports).
std::string module_file(const std::string& given, const std::vector<std::string>& module_path) {
  std::error_code ec;
  if (fs::exists(given, ec) || fs::path(given).is_absolute()) return given;
  for (const std::string& dir : module_path) {
    const fs::path base = fs::path(dir) / given;
    if (fs::is_regular_file(base, ec)) return base.string();
    if (base.has_extension()) continue;
    for (const char* const* ext = host::module_extensions(); *ext; ++ext)
      if (fs::is_regular_file(fs::path(base) += *ext, ec)) return (fs::path(base) += *ext).string();
  }
  return given;
}

int fail(const std::string& message) {
  std::cout.flush();
  std::cerr << "panelhost: " << message << '\n';
  return 1;
}

// Exit statuses: 0 success; 1 a script stopped at a bad line, a check found a
// difference, or a command could not do its work (a module refused, an output
// that cannot be written); 2 a usage error (the command line itself).
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char* const kExitStatusText =
    "Exit status: 0 success; 1 a script stopped at a bad line, a check found a difference, or a command "
    "could not do its work (a module refused, a file that cannot be read or written); 2 a usage error "
    "(an unknown option, a missing or empty argument).";

// Standard output written through and flushed; a full disk or a closed
// output is an error like any other.
int finish_output(int status) {
  errno = 0;
  std::cout.flush();
  if (std::cout) return status;
  std::cerr << "panelhost: cannot write the output" << (errno ? std::string(": ") + std::strerror(errno) : "") << '\n';
  return kExitFailed;
}

int run_script(const std::string& file, const std::vector<std::string>& module_path) {
  std::ifstream stream;
  std::istream* in = &std::cin;
  if (file != "-") {
    std::error_code ec;
    if (fs::is_directory(file, ec)) return fail("cannot open script " + file + ": it is a directory");
    stream.open(file, std::ios::binary);
    if (!stream) return fail("cannot open script " + file + ": " + std::strerror(errno));
    in = &stream;
  }
  host::ScriptRunner runner(std::cout);
  runner.host().module_path = module_path;
  runner.add_commands(panel::script_commands());
  if (file != "-") runner.script_folder = fs::path(file).parent_path().string();
  const bool ok = runner.run(*in, std::cerr, file == "-" ? "<stdin>" : file);
  return finish_output(ok ? 0 : kExitFailed);
}

// The "case NAME" lines of a scenario script (as check names them in its
// report), for the summary; 0 for a file that cannot be read.
size_t count_cases(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  size_t cases = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string first, second;
    if (words >> first >> second && first == "case") ++cases;
  }
  return cases;
}

int check_scripts(const std::vector<std::string>& files, const std::vector<std::string>& module_path, bool update) {
  host::CheckOptions options;
  options.module_path = module_path;
  options.update = update;
  options.commands.push_back(panel::script_commands());
  size_t differing = 0, cases = 0;
  for (const std::string& file : files) {
    if (!host::check_script(file, options, std::cerr)) ++differing;
    cases += count_cases(file);
  }
  // One line at the end, passed or not.
  std::cout << "check: " << files.size() << (files.size() == 1 ? " file, " : " files, ") << cases
            << (cases == 1 ? " case, " : " cases, ")
            << (differing == 0
                    ? std::string("no differences")
                    : std::to_string(differing) + (differing == 1 ? " file" : " files") + " with differences or errors")
            << '\n';
  return differing == 0 ? 0 : 1;
}

// MODULE!GAUGE, MODULE a path or a name.
bool split_gauge(const std::string& given, std::string& module, std::string& gauge) {
  const auto bang = given.find('!');
  if (bang == std::string::npos || bang == 0 || bang + 1 == given.size()) return false;
  module = given.substr(0, bang);
  gauge = given.substr(bang + 1);
  return true;
}

// A quick picture: load, open, set the variables, report the failures,
// update once, render.
int render_gauge(const std::string& given, const std::string& file, double scale,
                 const std::vector<std::string>& settings, const std::vector<std::string>& failures,
                 const std::vector<std::string>& module_path) {
  std::string module_file, gauge;
  if (!split_gauge(given, module_file, gauge)) return fail("render wants MODULE!GAUGE, not " + given);
#if defined(PANEL_HAVE_RENDERER)
  try {
    host::Host h;
    h.module_path = module_path;
    host::Module& module = h.load(module_file);
    host::GaugeInstance& instance = h.open(module.name(), gauge, gauge);
    for (const std::string& setting : settings) {
      const auto equals = setting.find('=');
      if (equals == std::string::npos) return fail("--set wants TOKEN=VALUE or TOKEN=int:VALUE, not " + setting);
      const auto token =
          static_cast<uint32_t>(host::parse_integer(setting.substr(0, equals), 0, UINT32_MAX, "a variable token"));
      const std::string value = setting.substr(equals + 1);
      if (value.rfind("int:", 0) == 0)
        h.variables().set(token, static_cast<int32_t>(
                                     host::parse_integer(value.substr(4), INT32_MIN, INT32_MAX, "a 32-bit integer")));
      else
        h.variables().set(token, host::parse_number(value));
    }
    for (const std::string& key : failures)
      h.simulator().active_failures.insert(
          static_cast<uint32_t>(host::parse_integer(key, 0, UINT32_MAX, "a failure key")));
    instance.update();
    host::render::Renderer renderer;
    std::string why;
    if (!host::render::write_png(renderer.draw(instance, scale), file, why)) return fail(why);
    for (const std::string& note : renderer.notes())
      std::cout << "render " << instance.name() << " note: " << note << '\n';
    return 0;
  } catch (const std::runtime_error& e) {  // host::Error, host::ScriptError
    return fail(e.what());
  }
#else
  (void)file, (void)scale, (void)settings, (void)failures, (void)module_path;
  return fail("rendering is not available in this build");
#endif
}

std::string hex(uint32_t v) {
  std::ostringstream o;
  o << "0x" << std::uppercase << std::hex << v;
  return o.str();
}

void print_description(const host::GaugeDescription& d) {
  std::cout << "gauge " << d.name << " module=" << d.module << " version=" << d.version << " size=" << d.size_value
            << " background=" << d.width << "x" << d.height << (d.has_callback ? " callback" : "") << '\n';
  for (const host::ElementDescription& e : d.elements) {
    std::cout << "element " << e.path << " " << e.kind_name << " bitmap=" << e.bitmap << " at=" << e.position.x << ","
              << e.position.y;
    if (e.offset.x || e.offset.y) std::cout << " offset=" << e.offset.x << "," << e.offset.y;
    std::cout << " flags=" << hex(e.draw_flags) << (e.drawing_surface ? " surface" : "");
    for (const host::TokenRead& t : e.tokens)
      if (t.token) std::cout << " " << t.role.substr(0, t.role.find(' ')) << "=" << t.token;
    if (e.has_callback) std::cout << " callback";
    if (!e.failures.empty()) {
      std::cout << " failures=";
      for (size_t i = 0; i < e.failures.size(); ++i)
        std::cout << (i ? "," : "") << e.failures[i].key << "/" << e.failures[i].action;
    }
    std::cout << '\n';
  }
  for (const host::AreaDescription& a : d.areas) {
    std::cout << "area " << a.index << " " << a.type_name << " box=" << a.box.x << "," << a.box.y << "," << a.box.width
              << "," << a.box.height << " cursor=" << a.cursor << " help=" << a.help_id << " flags=" << hex(a.flags)
              << " " << (a.action == "event" ? "event=" + std::to_string(a.key_event) : a.action) << '\n';
  }
  for (const host::BitmapUse& b : d.bitmaps) {
    std::cout << "bitmap " << b.id;
    if (b.carried)
      std::cout << " " << b.width << "x" << b.height << " " << b.bits_per_pixel << "-bit\n";
    else
      std::cout << " not in the module\n";
  }
}

// The module's gauges with their size values; with a gauge, its whole
// description (as JSON with --json).
int list_module(const std::string& module_file, const std::string& gauge, bool json,
                const std::vector<std::string>& module_path) {
  try {
    host::Host h;
    h.module_path = module_path;
    host::Module& module = h.load(module_file);
    if (gauge.empty()) {
      // Each gauge's pixel size is its background bitmap's, as an instance
      // of it reports: the size a panel file's placement starts from.
      nlohmann::json list = nlohmann::json::array();
      size_t n = 0;
      for (const frame::GaugeHeader* g : module.gauges()) {
        // Packed fields: copied, never bound to a reference.
        const char* name = g->name;
        const uint32_t size = g->size_value, version = g->version;
        int width = 0, height = 0;
        std::string why;
        if (name) {
          try {
            const host::GaugeInstance& i = h.open(module.name(), name, "list#" + std::to_string(n++));
            width = i.width(), height = i.height();
          } catch (const host::Error& e) {
            why = e.what();
          }
        }
        if (json) {
          nlohmann::json entry = {
              {"name", host::utf8_or_1252(name ? name : "")}, {"size_value", size}, {"version", version}};
          if (width > 0) entry["width"] = width, entry["height"] = height;
          list.push_back(entry);
          continue;
        }
        std::cout << (name ? name : "(unnamed)") << " size=" << size << " version=" << version;
        if (width > 0)
          std::cout << " pixels=" << width << "x" << height;
        else
          std::cout << " pixels unknown" << (why.empty() ? "" : " (" + why + ")");
        std::cout << '\n';
      }
      if (json)
        std::cout << nlohmann::json{{"module", host::utf8_or_1252(module.name())}, {"gauges", list}}.dump(2) << '\n';
      return 0;
    }
    const host::GaugeDescription d = host::describe(h.open(module.name(), gauge, gauge));
    if (json)
      std::cout << host::to_json(d).dump(2) << '\n';
    else
      print_description(d);
    return 0;
  } catch (const host::Error& e) {
    return fail(e.what());
  }
}

// Names every module whose runner failed while the panel flew (its gauges
// stood still from then on, and the pictures show them so): 1 when any did.
int stopped_modules(const panel::Panel& whole) {
  const std::vector<session::Stopped> stopped = whole.stopped_modules();
  for (const session::Stopped& s : stopped)
    std::cerr << "panelhost: " << s.module << " stopped: " << s.reason << "; its gauges stand as they last stood\n";
  return stopped.empty() ? 0 : 1;
}

// The whole panel: its modules from the gauges folder, the flight flown for
// seconds at the panel's update rate, each shown window drawn into
// OUT/SECTION.png and every window onto OUT/sheet.png.
int draw_panel(const std::string& file, const std::string& flight_name, double seconds, double scale,
               const std::string& out, const std::string& gauges, const session::StartOptions& sessions) {
  if (!std::isfinite(seconds) || seconds < 0 || seconds > 86400)
    return fail("--seconds wants 0 to 86400, not " + host::format_number(seconds));
  if (!(scale > 0) || scale > 8)
    return fail("--scale wants a number above 0, at most 8, not " + host::format_number(scale));
  try {
    // A flight's name (beside the panel file, else shipped) or a flight file.
    panel::Panel whole(panel::read_config(file), gauges,
                       sim::flight_named_or_file(flight_name, {fs::path(file).parent_path()}), sessions);
    // The gauges the panel runs; those left out (a module of the other
    // bitness) are counted apart, and the notes say why.
    const size_t left_out = static_cast<size_t>(std::count_if(whole.gauges().begin(), whole.gauges().end(),
                                                              [](const panel::Panel::Gauge& g) { return !g.session; }));
    std::cout << "panel " << file << ": " << whole.gauges().size() - left_out << " gauges in "
              << whole.config().windows.size() << " windows"
              << (left_out ? " (" + std::to_string(left_out) + " more left out)" : std::string()) << ", modules from "
              << gauges << '\n';
    for (const std::string& note : whole.notes()) std::cout << "note: " << note << '\n';
    // Progress for long flights: a line every simulated minute.
    double flown = 0;
    while (flown < seconds) {
      const double step = std::min(60.0, seconds - flown);
      whole.advance(step);
      flown += step;
      if (seconds > 60)
        std::cout << "flight " << flight_name << ": " << flown << " of " << seconds << " s" << std::endl;
    }
#if defined(PANEL_HAVE_RENDERER)
    std::error_code ec;
    fs::create_directories(out, ec);
    if (std::error_code is_ec; ec || !fs::is_directory(out, is_ec))
      return fail("cannot make the folder " + out + " for the pictures" + (ec ? ": " + ec.message() : ""));
    std::string why;
    for (const panel::Window& w : whole.config().windows) {
      if (!whole.window_shown(w.id)) continue;
      const std::string png = (fs::path(out) / (w.section + ".png")).string();
      if (!host::render::write_png(whole.draw_window(w.id, scale), png, why)) return fail(why);
      std::cout << "window " << w.id << " (" << w.title << "): " << png << '\n';
    }
    const std::string sheet = (fs::path(out) / "sheet.png").string();
    if (!host::render::write_png(whole.draw_sheet(scale), sheet, why)) return fail(why);
    std::cout << "every window: " << sheet << '\n';
    return stopped_modules(whole);
#else
    // Checked and flown is the whole of the work, unless pictures were asked for.
    if (const int stopped = stopped_modules(whole); stopped || out.empty()) return stopped;
    return fail("this build draws no pictures (it has no renderer), so nothing went into " + out +
                "; the panel loaded and flew " + host::format_number(seconds) +
                " s (without --out, panel only checks and flies it)");
#endif
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

// `panelhost runner`: one module's session served over standard input and
// output to the RunnerSession that started this process. The answers get a
// descriptor of their own; standard output itself goes to standard error
// (the parent's log), so that nothing a module prints can break the stream.
int serve_runner(const std::vector<std::string>& module_path) {
#if defined(_WIN32)
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  const int answers = _dup(1);
  _dup2(2, 1);
  SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
  if (answers >= 0) _setmode(answers, _O_BINARY);
#else
  const int answers = ::dup(1);
  ::dup2(2, 1);
#endif
  if (answers < 0) return fail("runner: cannot keep the answers' stream");
  host::Host h;
  h.module_path = module_path;
  return session::serve(
      0, answers,
      [&h](const std::string& path) -> std::unique_ptr<session::Session> {
        return std::make_unique<session::InProcessSession>(h, path);
      },
      std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  // Lines end in "\n" on every platform, so that outputs compare line for line.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  CLI::App app{
      "panelhost: loads gauge modules, drives their gauges as the simulator's panel system would, "
      "and prints what they show and which key events they send."};
  app.allow_windows_style_options(false);  // "/path/to/script" is a file, not an option
  app.require_subcommand(1);
  app.fallthrough();  // --module-path after the subcommand too
  std::vector<std::string> module_path;
  const std::vector<std::string> build_modules = default_module_path();
  std::string default_text = build_modules.empty() ? "none found" : build_modules.front();
  app.add_option("--module-path", module_path,
                 "folder searched for modules given by a relative path or a name (default: the modules folder of "
                 "this build, " +
                     default_text + ")")
      ->type_name("DIR");
  // Where a panel's modules run (panel, and a script's panel): Linux ones in
  // this process unless --isolate, Windows ones (.gau, .dll) in panelhost.exe
  // runners under Wine.
  session::StartOptions session_options;
  app.add_flag("--isolate", session_options.isolate, "run each Linux module of a panel in a runner process of its own");
  app.add_option("--wine", session_options.wine, "the Wine loader for Windows modules (default: Debian's, or PATH's)")
      ->type_name("PATH");
  app.add_option("--wine-prefix", session_options.wine_prefix, "the Wine prefix of the Windows modules' runners")
      ->type_name("DIR");

  std::string file;
  auto* script = app.add_subcommand("script", "run a scenario script (FILE '-' reads standard input)");
  script->add_option("FILE", file, "the scenario script")->required();
  // The help of the host's commands and the whole panel's.
  std::string help;
  {
    std::ostringstream none;
    host::ScriptRunner listing(none);
    listing.add_commands(panel::script_commands());
    help = listing.help();
  }
  script->footer(help);

  std::vector<std::string> check_files;
  bool update = false;
  auto* check = app.add_subcommand(
      "check", "run scenario scripts and compare their output with their '> ' lines; exit 1 on a difference");
  check->add_option("FILE", check_files, "the scenario scripts")->required();
  check->add_flag("--update", update, "rewrite the scripts' '> ' lines to the output they print now");

  std::string render_name, render_file;
  double render_scale = 1.0;
  std::vector<std::string> render_settings, render_failures;
  auto* render = app.add_subcommand("render",
                                    "draw one gauge into a PNG file: load its module, open it, set the "
                                    "variables, update once, render");
  render->add_option("GAUGE", render_name, "the gauge, as MODULE!GAUGE")->required();
  render->add_option("FILE", render_file, "the PNG file to write")->required();
  render->add_option("--scale", render_scale, "screen pixels per bitmap pixel (default 1; 2 for high-density screens)");
  render
      ->add_option("--set", render_settings,
                   "a simulator variable: TOKEN=VALUE, or TOKEN=int:VALUE for a 32-bit integer")
      ->type_name("TOKEN=VALUE");
  render->add_option("--fail", render_failures, "a failure the simulator reports")->type_name("KEY");

  std::string list_module_name, list_gauge;
  bool list_json = false;
  auto* list = app.add_subcommand("list",
                                  "the module's gauges with their size values; with GAUGE, what that gauge "
                                  "declares: elements, mouse areas, bitmaps");
  list->add_option("MODULE", list_module_name, "the module file, or its name in --module-path")->required();
  list->add_option("GAUGE", list_gauge, "one gauge of the module");
  list->add_flag("--json", list_json, "as JSON");

  std::string panel_file, panel_flight = "demo", panel_out = ".", panel_gauges;
  double panel_seconds = 0, panel_scale = 1;
  auto* panel = app.add_subcommand("panel",
                                   "draw the whole panel: load the modules a panel file names, fly the flight "
                                   "for SECONDS at the panel's update rate, draw each shown window into "
                                   "OUT/SECTION.png and every window onto OUT/sheet.png");
  panel->add_option("FILE", panel_file, "the panel file (panel.cfg)")->required();
  panel
      ->add_option("--flight", panel_flight,
                   "the flight: a NAME.flight beside the panel file, a shipped one (demo, the default; "
                   "cold-and-dark; cruise), or a flight FILE (a word with a dot or a slash)")
      ->type_name("NAME|FILE");
  panel->add_option("--seconds", panel_seconds, "simulated seconds to fly before drawing (default 0)")->type_name("T");
  panel->add_option("--scale", panel_scale, "screen pixels per window pixel (default 1)")->type_name("S");
  panel->add_option("--out", panel_out, "folder for the pictures (default .)")->type_name("DIR");
  panel
      ->add_option("--gauges", panel_gauges,
                   "the gauges folder (default: the first --module-path, else Gauges beside the panel's folder, "
                   "else the modules folder of this build)")
      ->type_name("DIR");

  std::vector<std::string> validate_files, validate_only;
  bool validate_list = false;
  auto* validate = app.add_subcommand("validate",
                                      "run named checks against gauge module files, ours or another "
                                      "author's; exit 1 when a check fails");
  validate->add_option("FILE", validate_files, "a module file (.so, .dll, .gau)");
  validate->add_flag("--list", validate_list, "name the checks and say what each looks at");
  validate->add_option("--only", validate_only, "run only this check (may be given again)")
      ->type_name("CHECK")
      ->allow_extra_args(false);  // one check per --only; the files follow

#if defined(PANEL_HAVE_WORKBENCH)
  server::ServeArguments serve_arguments;
  auto* serve = app.add_subcommand("serve", "the panel workbench: the whole panel live in a browser");
  serve->add_option("--panel", serve_arguments.panel, "the panel configuration")->type_name("FILE");
  serve
      ->add_option("--gauges", serve_arguments.gauges,
                   "the folder the gauge modules are loaded from (default as for panel: the first --module-path, "
                   "else Gauges beside the panel's folder, else the modules folder of this build)")
      ->type_name("DIR");
  serve
      ->add_option("--flight", serve_arguments.flight,
                   "the flight to start: a NAME.flight beside the panel file, a shipped one (default demo), "
                   "or a flight FILE; the page offers all of these")
      ->type_name("NAME|FILE");
  auto* serve_port =
      serve->add_option("--port", serve_arguments.port,
                        "the TCP port (default 8080, or a free one when 8080 is taken; 0: any free port)");
  serve->add_option("--bind", serve_arguments.bind, "the address to listen on (default 127.0.0.1)")
      ->type_name("ADDRESS");
  serve
      ->add_option("--token", serve_arguments.token,
                   "what every request must carry (?token=, then a cookie); without it a non-loopback --bind "
                   "makes a random one")
      ->type_name("TOKEN");
  serve->add_flag("--deflate", serve_arguments.deflate, "offer permessage-deflate compression to the pages");
  serve->add_flag("--stress", serve_arguments.stress,
                  "for the benchmark: every needle moves at every update (the aircraft's values swept by hand)");
  serve
      ->add_option("--web-root", serve_arguments.web_root,
                   "the folder the page is served from (holding index.html; default: the source tree's web/, "
                   "else share/panelhost/web beside bin/)")
      ->type_name("DIR");
#endif
  app.add_subcommand("runner",
                     "serve one module's gauges over standard input and output in the runner's wire form (the "
                     "child process a panel starts with --isolate, or under Wine for a Windows module)");

  app.footer(kExitStatusText);
  use_installed_flights();
  // The command-line library's own codes are mapped to ours: its help and
  // version exits are successes, every other refusal a usage error.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? finish_output(0) : kExitUsage;
  }
  panel::set_script_sessions(session_options);  // a script's `panel` places its modules so too
#if defined(PANEL_HAVE_WORKBENCH)
  if (*serve) {
    serve_arguments.port_given = serve_port->count() > 0;
    if (serve_arguments.panel.empty()) serve_arguments.panel = server::shipped_panel(own_file()).string();
    serve_arguments.gauges =
        panel_gauges_folder(serve_arguments.gauges, module_path, serve_arguments.panel, build_modules);
    return server::serve(serve_arguments);
  }
#endif
#if !defined(PANEL_HAVE_RENDERER)
  // Without a renderer only an --out given asks for pictures this build cannot draw.
  if (*panel && panel->get_option("--out")->count() == 0) panel_out.clear();
#endif
  if (*panel)
    return finish_output(draw_panel(panel_file, panel_flight, panel_seconds, panel_scale, panel_out,
                                    panel_gauges_folder(panel_gauges, module_path, panel_file, build_modules),
                                    session_options));
  if (module_path.empty()) module_path = build_modules;
  if (app.got_subcommand("runner")) return serve_runner(module_path);
  if (*validate) {
    // A module named as `list` takes it: a file, else a name (with or
    // without its extension) in the module path.
    for (std::string& f : validate_files) f = module_file(f, module_path);
    return finish_output(host::run_validation(validate_files, validate_only, validate_list, std::cout, std::cerr));
  }
  if (*render) {
    if (render_file.empty()) {
      fail("render wants a FILE to write, not an empty name");
      return kExitUsage;
    }
    return finish_output(
        render_gauge(render_name, render_file, render_scale, render_settings, render_failures, module_path));
  }
  if (*script) return run_script(file, module_path);
  if (*check) return finish_output(check_scripts(check_files, module_path, update));
  if (*list) return finish_output(list_module(list_module_name, list_gauge, list_json, module_path));
  return kExitUsage;
}
