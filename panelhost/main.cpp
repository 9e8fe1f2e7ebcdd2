// panelhost: loads gauge modules and drives their gauges without the
// simulator. Each subcommand is a thin front end over the host library: it
// turns its arguments into calls on host::Host and prints what they return.
#include <CLI/CLI.hpp>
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
#include "host/validate.h"
#include "panel/panel.h"
#include "panel/script_commands.h"
#include "session/in_process.h"
#include "session/serve.h"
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

// The modules folder of the build this binary belongs to: the binary stands
// in build/PRESET/bin, the modules in build/PRESET/modules. Empty when there
// is no such folder.
std::vector<std::string> default_module_path() {
  std::string exe;
#if defined(_WIN32)
  char buffer[MAX_PATH * 4] = {};
  const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  if (n > 0 && n < sizeof buffer) exe.assign(buffer, n);
#else
  std::error_code ec;
  exe = fs::read_symlink("/proc/self/exe", ec).string();
#endif
  if (exe.empty()) return {};
  const fs::path modules = fs::path(exe).parent_path().parent_path() / "modules";
  std::error_code ec2;
  if (!fs::is_directory(modules, ec2)) return {};
  return {modules.string()};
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

int check_scripts(const std::vector<std::string>& files, const std::vector<std::string>& module_path, bool update) {
  host::CheckOptions options;
  options.module_path = module_path;
  options.update = update;
  options.commands.push_back(panel::script_commands());
  bool ok = true;
  for (const std::string& file : files) ok = host::check_script(file, options, std::cerr) && ok;
  return ok ? 0 : 1;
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
      if (json) {
        nlohmann::json list = nlohmann::json::array();
        for (const frame::GaugeHeader* g : module.gauges()) {
          // Packed fields: copied, never bound to a reference.
          const char* name = g->name;
          const uint32_t size = g->size_value, version = g->version;
          list.push_back({{"name", name ? name : ""}, {"size_value", size}, {"version", version}});
        }
        std::cout << nlohmann::json{{"module", module.name()}, {"gauges", list}}.dump(2) << '\n';
        return 0;
      }
      for (const frame::GaugeHeader* g : module.gauges()) {
        const char* name = g->name;
        const uint32_t size = g->size_value, version = g->version;
        std::cout << (name ? name : "(unnamed)") << " size=" << size << " version=" << version << '\n';
      }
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

// The whole panel: its modules from the gauges folder, the flight flown for
// seconds at the panel's update rate, each shown window drawn into
// OUT/SECTION.png and every window onto OUT/sheet.png.
int draw_panel(const std::string& file, const std::string& flight_name, double seconds, double scale,
               const std::string& out, std::string gauges, const std::vector<std::string>& module_path) {
  if (!std::isfinite(seconds) || seconds < 0 || seconds > 86400)
    return fail("--seconds wants 0 to 86400, not " + host::format_number(seconds));
  if (!(scale > 0) || scale > 8)
    return fail("--scale wants a number above 0, at most 8, not " + host::format_number(scale));
  // The gauges folder: given, the first module path, or the installed
  // layout's Gauges beside the panel's folder.
  if (gauges.empty())
    gauges = !module_path.empty() ? module_path.front()
                                  : (fs::absolute(file).parent_path().parent_path() / "Gauges").string();
  try {
    panel::Panel whole(panel::read_config(file), gauges, sim::find_flight(flight_name));
    std::cout << "panel " << file << ": " << whole.gauges().size() << " gauges in " << whole.config().windows.size()
              << " windows, modules from " << gauges << '\n';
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
    return 0;
#else
    (void)out;
    return fail("this build draws no pictures (it has no renderer); the panel loaded and flew " +
                host::format_number(seconds) + " s");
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
  panel->add_option("--flight", panel_flight, "the flight: demo (default), cold-and-dark or cruise")->type_name("NAME");
  panel->add_option("--seconds", panel_seconds, "simulated seconds to fly before drawing (default 0)")->type_name("T");
  panel->add_option("--scale", panel_scale, "screen pixels per window pixel (default 1)")->type_name("S");
  panel->add_option("--out", panel_out, "folder for the pictures (default .)")->type_name("DIR");
  panel
      ->add_option("--gauges", panel_gauges,
                   "the gauges folder (default: the first --module-path, else Gauges beside the panel's folder)")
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
  serve->add_option("--gauges", serve_arguments.gauges, "the folder the gauge modules are loaded from")
      ->type_name("DIR");
  serve->add_option("--flight", serve_arguments.flight, "the flight to start (default demo)")->type_name("NAME");
  auto* serve_port =
      serve->add_option("--port", serve_arguments.port,
                        "the TCP port (default 8080, or a free one when 8080 is taken; 0: any free port)");
  serve->add_option("--bind", serve_arguments.bind, "the address to listen on (default 127.0.0.1)")
      ->type_name("ADDRESS");
  serve->add_flag("--deflate", serve_arguments.deflate, "offer permessage-deflate compression to the pages");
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
  // The command-line library's own codes are mapped to ours: its help and
  // version exits are successes, every other refusal a usage error.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? finish_output(0) : kExitUsage;
  }
#if defined(PANEL_HAVE_WORKBENCH)
  if (*serve) {
    serve_arguments.port_given = serve_port->count() > 0;
    return server::serve(serve_arguments);
  }
#endif
  // The panel's default gauges folder comes before the build's modules.
  if (*panel && panel_gauges.empty() && module_path.empty() && !build_modules.empty() &&
      !fs::is_directory(fs::absolute(panel_file).parent_path().parent_path() / "Gauges"))
    module_path = build_modules;
  if (*panel)
    return draw_panel(panel_file, panel_flight, panel_seconds, panel_scale, panel_out, panel_gauges, module_path);
  if (module_path.empty()) module_path = build_modules;
  if (app.got_subcommand("runner")) return serve_runner(module_path);
  if (*validate)
    return finish_output(host::run_validation(validate_files, validate_only, validate_list, std::cout, std::cerr));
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
