// panelhost: loads gauge modules and drives their gauges without the simulator.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/script.h"
#if defined(PANEL_HAVE_WORKBENCH)
#include "server/serve.h"
#endif

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#endif

namespace {

int run_script(const std::string& file, const std::vector<std::string>& module_path, bool check) {
  std::ifstream stream;
  std::istream* in = &std::cin;
  if (file != "-") {
    stream.open(file, std::ios::binary);
    if (!stream) {
      std::cerr << "panelhost: cannot open script " << file << '\n';
      return 1;
    }
    in = &stream;
  }
  if (check) return host::check_script(*in, module_path, std::cerr, file) ? 0 : 1;
  host::ScriptRunner runner(std::cout);
  runner.host().module_path = module_path;
  const bool ok = runner.run(*in, std::cerr);
  std::cout.flush();
  return ok ? 0 : 1;
}

// A quick picture: the script lines load, open, set..., update, render, run
// one by one so that a bad one is reported as itself.
int render_gauge(const std::string& gauge, const std::string& file, double scale,
                 const std::vector<std::string>& settings, const std::vector<std::string>& failures,
                 const std::vector<std::string>& module_path) {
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
  for (const std::string& a : arguments)
    if (a.find_first_of(" \t\r\n#") != std::string::npos) {
      std::cerr << "panelhost: render takes no blanks or '#' in its arguments: " << a << '\n';
      return 1;
    }
  std::vector<std::string> lines{"load " + module,
                                 "open " + std::filesystem::path(module).stem().string() + "!" + name};
  for (const std::string& setting : settings) {
    const auto equals = setting.find('=');
    if (equals == std::string::npos) {
      std::cerr << "panelhost: --set wants TOKEN=VALUE or TOKEN=int:VALUE, not " << setting << '\n';
      return 1;
    }
    std::string value = setting.substr(equals + 1);
    if (value.rfind("int:", 0) == 0) value = "int " + value.substr(4);
    lines.push_back("set " + setting.substr(0, equals) + " " + value);
  }
  for (const std::string& key : failures) lines.push_back("fail " + key);
  lines.push_back("update " + name);
  std::ostringstream scale_text;
  scale_text.precision(17);
  scale_text << scale;
  lines.push_back("render " + name + " " + file + " " + scale_text.str());

  host::ScriptRunner runner(std::cout);
  runner.host().module_path = module_path;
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

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  // Lines end in "\n" on every platform, so that outputs compare line for line.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  CLI::App app{"panelhost: loads gauge modules, drives their gauges as the simulator's panel system would, "
               "and prints what they show and which key events they send."};
  app.allow_windows_style_options(false);  // "/path/to/script" is a file, not an option
  app.require_subcommand(1);
  std::vector<std::string> module_path;
  app.add_option("--module-path", module_path, "directory searched for modules given by a relative path")
      ->type_name("DIR");

  std::string file;
  auto* script = app.add_subcommand("script", "run a scenario script (FILE '-' reads standard input)");
  script->add_option("FILE", file, "the scenario script")->required();
  script->footer(host::kScriptHelp);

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
  render->add_option("--set", render_settings, "a simulator variable: TOKEN=VALUE, or TOKEN=int:VALUE for a 32-bit integer")
      ->type_name("TOKEN=VALUE");
  render->add_option("--fail", render_failures, "a failure the simulator reports")->type_name("KEY");

#if defined(PANEL_HAVE_WORKBENCH)
  server::ServeArguments serve_arguments;
  auto* serve = app.add_subcommand("serve", "the panel workbench: the whole panel live in a browser");
  serve->add_option("--panel", serve_arguments.panel, "the panel configuration")->type_name("FILE");
  serve->add_option("--gauges", serve_arguments.gauges, "the folder the gauge modules are loaded from")->type_name("DIR");
  serve->add_option("--flight", serve_arguments.flight, "the flight to start (default demo)")->type_name("NAME");
  serve->add_option("--port", serve_arguments.port, "the TCP port (default 8080; 0: any free port)");
  serve->add_option("--bind", serve_arguments.bind, "the address to listen on (default 127.0.0.1)")->type_name("ADDRESS");
  serve->add_flag("--deflate", serve_arguments.deflate, "offer permessage-deflate compression to the pages");
#endif
  CLI11_PARSE(app, argc, argv);
#if defined(PANEL_HAVE_WORKBENCH)
  if (*serve) return server::serve(serve_arguments);
#endif
  if (*render)
    return render_gauge(render_name, render_file, render_scale, render_settings, render_failures, module_path);
  if (*script) return run_script(file, module_path, false);
  if (*check) return run_script(check_file, module_path, true);
  return 1;
}
