// panelhost: loads gauge modules and drives their gauges without the simulator.
#include <CLI/CLI.hpp>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/render.h"
#include "host/script.h"
#include "panel/panel.h"
#include "panel/script_commands.h"
#if defined(PANEL_HAVE_WORKBENCH)
#include "server/serve.h"
#endif

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#endif

namespace {

// Returns the process's exit code: 0 when the script ran through, or in check mode when its output
// matched, otherwise 1. The stream and the pointer are kept apart so that one reading path serves
// both a named file and standard input; in points into stream, so stream has to live until the run
// is over.
int run_script(const std::string& file, const std::vector<std::string>& module_path, bool check) {
  std::ifstream stream;
  std::istream* in = &std::cin;
  if (file != "-") {
    // Binary mode hands over the file's bytes untranslated, so a script's line ends reach the
    // reader the same way on every platform.
    stream.open(file, std::ios::binary);
    if (!stream) {
      std::cerr << "panelhost: cannot open script " << file << '\n';
      return 1;
    }
    in = &stream;
  }
  // No runner is set up here in check mode: check_script gets the module path itself, and the file
  // name as given, which is "-" for standard input. Its messages go to stderr.
  if (check) return host::check_script(*in, module_path, std::cerr, file) ? 0 : 1;
  host::ScriptRunner runner(std::cout);
  runner.host().module_path = module_path;
  // Standard input has no folder, so script_folder then keeps the runner's default. "tests/a.txt"
  // gives "tests"; a bare "a.txt" gives empty text.
  if (file != "-") runner.script_folder = std::filesystem::path(file).parent_path().string();
  const bool ok = runner.run(*in, std::cerr);
  std::cout.flush();
  return ok ? 0 : 1;
}

// A quick picture: the script lines load, open, set..., update, render, run
// one by one so that a bad one is reported as itself.
int render_gauge(const std::string& gauge, const std::string& file, double scale,
                 const std::vector<std::string>& settings, const std::vector<std::string>& failures,
                 const std::vector<std::string>& module_path) {
  // The first '!' splits the name, so any later one belongs to the gauge. Both halves must hold
  // something: "!Fuel" fails on bang == 0 and "Fuel!" on bang + 1 == size.
  const auto bang = gauge.find('!');
  if (bang == std::string::npos || bang == 0 || bang + 1 == gauge.size()) {
    std::cerr << "panelhost: render wants MODULE!GAUGE, not " << gauge << '\n';
    return 1;
  }
  // MODULE may be a path; the loaded module is named by its file's base name.
  const std::string module = gauge.substr(0, bang), name = gauge.substr(bang + 1);
  // The steps are script lines, made of words.
  std::vector<std::string> arguments{gauge, file};
  arguments.insert(arguments.end(), settings.begin(), settings.end());
  arguments.insert(arguments.end(), failures.begin(), failures.end());
  // These texts are pasted into script lines below, where a blank inside one would split it into
  // two words. module_path and scale need no such check: the first goes straight to the runner and
  // the second is formatted from a number.
  for (const std::string& a : arguments)
    if (a.find_first_of(" \t\r\n#") != std::string::npos) {
      std::cerr << "panelhost: render takes no blanks or '#' in its arguments: " << a << '\n';
      return 1;
    }
  // load gets the path as given, open only the base name without its last extension:
  // "lib/Fuel.so!Qty" becomes "load lib/Fuel.so" and "open Fuel!Qty".
  std::vector<std::string> lines{"load " + module,
                                 "open " + std::filesystem::path(module).stem().string() + "!" + name};
  for (const std::string& setting : settings) {
    // Split at the first '=', so a value may itself contain one.
    const auto equals = setting.find('=');
    if (equals == std::string::npos) {
      std::cerr << "panelhost: --set wants TOKEN=VALUE or TOKEN=int:VALUE, not " << setting << '\n';
      return 1;
    }
    std::string value = setting.substr(equals + 1);
    // Only a prefix at position 0 counts, as rfind with start 0 looks nowhere else. "N=int:5"
    // becomes "set N int 5", while "N=5" becomes "set N 5".
    if (value.rfind("int:", 0) == 0) value = "int " + value.substr(4);
    lines.push_back("set " + setting.substr(0, equals) + " " + value);
  }
  // Failures and settings come before the one update, so that the gauge has them when it computes
  // what the picture shows.
  for (const std::string& key : failures) lines.push_back("fail " + key);
  lines.push_back("update " + name);
  std::ostringstream scale_text;
  // 17 significant digits bring a double back unchanged when the line is parsed; the stream's
  // default of 6 would turn 1.2345678 into 1.23457.
  scale_text.precision(17);
  scale_text << scale;
  lines.push_back("render " + name + " " + file + " " + scale_text.str());

  host::ScriptRunner runner(std::cout);
  runner.host().module_path = module_path;
  // One runner takes all the lines, since each step builds on the state the earlier ones left. The
  // first ScriptError ends the run, so a bad setting leaves no picture drawn from half the
  // settings.
  for (const std::string& line : lines) {
    try {
      runner.run_line(line, 0);
    } catch (const host::ScriptError& e) {
      std::cerr << "panelhost: " << e.what() << '\n';
      return 1;
    }
  }
  return 0;
}

// The whole panel: its modules from the gauges folder, the flight flown for
// seconds at the panel's update rate, each shown window drawn into
// OUT/SECTION.png and every window onto OUT/sheet.png.
int draw_panel(const std::string& file, const std::string& flight_name, double seconds, double scale,
               const std::string& out, std::string gauges, const std::vector<std::string>& module_path) {
  namespace fs = std::filesystem;
  // An infinite time would keep the flight loop below from ending, and NaN would pass a plain "<
  // 0" test, so both are refused here.
  if (!std::isfinite(seconds) || seconds < 0) {
    std::cerr << "panelhost: --seconds wants 0 or more, not " << seconds << '\n';
    return 1;
  }
  // Written as !(scale > 0) because every comparison with NaN is false: this form refuses NaN too,
  // and infinity falls to the upper bound.
  if (!(scale > 0) || scale > 8) {
    std::cerr << "panelhost: --scale wants a number above 0, at most 8, not " << scale << '\n';
    return 1;
  }
  // The gauges folder: given, the first module path, or the installed
  // layout's Gauges beside the panel's folder.
  if (gauges.empty()) gauges = !module_path.empty() ? module_path.front()
                                                    : (fs::absolute(file).parent_path().parent_path() / "Gauges").string();
  try {
    // gauges is settled by now: for /p/Panel/panel.cfg with neither --gauges nor --module-path it
    // is /p/Gauges. The arguments are evaluated in no fixed order, so with both a bad file and an
    // unknown flight either may be the one reported.
    panel::Panel whole(panel::read_config(file), gauges, sim::find_flight(flight_name));
    std::cout << "panel " << file << ": " << whole.gauges().size() << " gauges in " << whole.config().windows.size()
              << " windows, modules from " << gauges << '\n';
    // Progress for long flights: one line every simulated minute.
    double flown = 0;
    // Steps of at most 60 s: 150 s are flown as 60, 60 and 30. With 0 seconds the panel is not
    // advanced at all before it is drawn.
    while (flown < seconds) {
      const double step = std::min(60.0, seconds - flown);
      whole.advance(step);
      flown += step;
      if (seconds > 60) std::cout << "flight " << flight_name << ": " << flown << " of " << seconds << " s\n";
    }
#if defined(PANEL_HAVE_RENDERER)
    std::error_code ec;
    // The error code is not looked at: if the folder cannot be made, the first write_png into it
    // fails and its reason is the one reported.
    fs::create_directories(out, ec);
    std::string why;
    for (const panel::Window& w : whole.config().windows) {
      if (!whole.window_shown(w.id)) continue;
      const std::string png = (fs::path(out) / (w.section + ".png")).string();
      // The throw goes to the handler at the end of this function, which prints why and returns 1.
      // Pictures written before it stay on disk.
      if (!host::render::write_png(whole.render_window(w.id, scale), png, why)) throw panel::Error(why);
      std::cout << "window " << w.id << " (" << w.title << "): " << png << '\n';
    }
    const std::string sheet = (fs::path(out) / "sheet.png").string();
    if (!host::render::write_png(whole.render_sheet(scale), sheet, why)) throw panel::Error(why);
    std::cout << "every window: " << sheet << '\n';
    return 0;
#else
    (void)out;
    // The flight has been flown by now, but the exit code is still 1, because the pictures asked
    // for do not exist.
    std::cerr << "panelhost: this build draws no pictures (it has no renderer); the panel flew " << seconds << " s\n";
    return 1;
#endif
  } catch (const std::exception& e) {
    std::cerr << "panelhost: " << e.what() << '\n';
    return 1;
  }
}

}  // namespace

// Options are declared first, each bound to a local variable, then parsed in one go, and the
// subcommand that was given is run with those variables. Its result becomes the exit code.
int main(int argc, char** argv) {
#if defined(_WIN32)
  // Lines end in "\n" on every platform, so that outputs compare line for line.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  // Done before anything here runs a script, so that the panel's commands are known by then.
  panel::register_script_commands();
  CLI::App app{"panelhost: loads gauge modules, drives their gauges as the simulator's panel system would, "
               "and prints what they show and which key events they send."};
  app.allow_windows_style_options(false);  // "/path/to/script" is a file, not an option
  // Without a subcommand the parse fails, so the dispatch at the end can count on one having been
  // given.
  app.require_subcommand(1);
  std::vector<std::string> module_path;
  // This option belongs to the program, not to a subcommand, so it is written before the
  // subcommand's name.
  app.add_option("--module-path", module_path, "directory searched for modules given by a relative path")
      ->type_name("DIR");

  // CLI11 keeps references to the variables bound here and below and fills them while parsing, so
  // they must stay in scope until then.
  std::string file;
  auto* script = app.add_subcommand("script", "run a scenario script (FILE '-' reads standard input)");
  script->add_option("FILE", file, "the scenario script")->required();
  script->footer(host::script_help());

  std::string check_file;
  auto* check = app.add_subcommand(
      "check", "run a scenario script and compare its output with the script's '> ' lines; exit 1 on a difference");
  check->add_option("FILE", check_file, "the scenario script")->required();

  std::string render_name, render_file;
  double render_scale = 1.0;
  std::vector<std::string> render_settings, render_failures;
  auto* render = app.add_subcommand("render", "draw one gauge into a PNG file: load its module, open it, set the "
                                              "variables, update once, render");
  render->add_option("GAUGE", render_name, "the gauge, as MODULE!GAUGE")->required();
  render->add_option("FILE", render_file, "the PNG file to write")->required();
  render->add_option("--scale", render_scale, "screen pixels per bitmap pixel (default 1; 2 for high-density screens)");
  // Collected into a vector, so the option can be repeated; render_gauge applies the settings in
  // the order given.
  render->add_option("--set", render_settings, "a simulator variable: TOKEN=VALUE, or TOKEN=int:VALUE for a 32-bit integer")
      ->type_name("TOKEN=VALUE");
  render->add_option("--fail", render_failures, "a failure the simulator reports")->type_name("KEY");

  // These initial values are the defaults, as an option left out does not touch its variable.
  // panel_gauges stays empty on purpose: that is how draw_panel knows to choose the folder itself.
  std::string panel_file, panel_flight = "demo", panel_out = ".", panel_gauges;
  double panel_seconds = 0, panel_scale = 1;
  auto* panel = app.add_subcommand("panel", "draw the whole panel: load the modules a panel file names, fly the flight "
                                            "for SECONDS at the panel's update rate, draw each shown window into "
                                            "OUT/SECTION.png and every window onto OUT/sheet.png");
  panel->add_option("FILE", panel_file, "the panel file (panel.cfg)")->required();
  panel->add_option("--flight", panel_flight, "the flight: demo (default), cold-and-dark or cruise")->type_name("NAME");
  panel->add_option("--seconds", panel_seconds, "simulated seconds to fly before drawing (default 0)")->type_name("T");
  panel->add_option("--scale", panel_scale, "screen pixels per window pixel (default 1)")->type_name("S");
  panel->add_option("--out", panel_out, "folder for the pictures (default .)")->type_name("DIR");
  panel->add_option("--gauges", panel_gauges,
                    "the gauges folder (default: the first --module-path, else Gauges beside the panel's folder)")
      ->type_name("DIR");

#if defined(PANEL_HAVE_WORKBENCH)
  // The defaults come from the structure's own initial values. --module-path is not handed on to
  // serve, which has only its own --gauges.
  server::ServeArguments serve_arguments;
  auto* serve = app.add_subcommand("serve", "the panel workbench: the whole panel live in a browser");
  serve->add_option("--panel", serve_arguments.panel, "the panel configuration")->type_name("FILE");
  serve->add_option("--gauges", serve_arguments.gauges, "the folder the gauge modules are loaded from")->type_name("DIR");
  serve->add_option("--flight", serve_arguments.flight, "the flight to start (default demo)")->type_name("NAME");
  serve->add_option("--port", serve_arguments.port, "the TCP port (default 8080; 0: any free port)");
  serve->add_option("--bind", serve_arguments.bind, "the address to listen on (default 127.0.0.1)")->type_name("ADDRESS");
  serve->add_flag("--deflate", serve_arguments.deflate, "offer permessage-deflate compression to the pages");
#endif
  // The macro returns from main by itself on a parse error, and also after --help, so what follows
  // runs only with complete arguments.
  CLI11_PARSE(app, argc, argv);
#if defined(PANEL_HAVE_WORKBENCH)
  if (*serve) return server::serve(serve_arguments);
#endif
  if (*panel)
    return draw_panel(panel_file, panel_flight, panel_seconds, panel_scale, panel_out, panel_gauges, module_path);
  if (*render)
    return render_gauge(render_name, render_file, render_scale, render_settings, render_failures, module_path);
  if (*script) return run_script(file, module_path, false);
  if (*check) return run_script(check_file, module_path, true);
  // Not reached while one subcommand is required and each has its branch above; a new subcommand
  // without a branch would end here with a failure code.
  return 1;
}
