// panelhost: loads gauge modules and drives their gauges without the simulator.
#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>

#include "host/script.h"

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

  CLI11_PARSE(app, argc, argv);
  if (*script) return run_script(file, module_path, false);
  if (*check) return run_script(check_file, module_path, true);
  return 1;
}
