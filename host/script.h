// Scenario scripts: a gauge driven line by line the way the simulator drives
// it. Used by panelhost and by the end-to-end tests.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/gps.h"
#include "host/host.h"

namespace host {

namespace render {
class Renderer;
}

// The commands, for panelhost's help text.
extern const char* const kScriptHelp;

// A number in shortest round-trip form ("nan", "inf", "-inf" for the rest).
std::string format_number(double v);

class ScriptRunner;

// Commands a library above the host adds to scripts (the whole panel's).
// Each runner makes its own set from every registered factory.
class ScriptCommands {
 public:
  virtual ~ScriptCommands() = default;
  // Runs words if they are one of this set's commands (true), else false.
  // Throws ScriptError on a bad line.
  virtual bool run(ScriptRunner& runner, const std::vector<std::string>& words) = 0;
  // Help text lines for panelhost.
  virtual const char* help() const = 0;
};
using ScriptCommandsFactory = std::unique_ptr<ScriptCommands> (*)();
void register_script_commands(ScriptCommandsFactory factory);
// The help of every registered set, after kScriptHelp.
std::string script_help();

class ScriptRunner {
 public:
  explicit ScriptRunner(std::ostream& out);
  ~ScriptRunner();

  // Runs one line (line_number for messages). Throws ScriptError on a bad line.
  void run_line(const std::string& line, int line_number);
  // Runs a whole script; on the first bad line writes "error LINE: message"
  // to err and returns false.
  bool run(std::istream& in, std::ostream& err);

  Host& host() { return host_; }
  // Prints one output line (as every command does).
  void print(const std::string& line);
  // The folder of the script being run, for paths a script gives relative to
  // itself ("" when it comes from standard input).
  std::string script_folder;

 private:
  GaugeInstance& instance(const std::string& name);
  void run_gps(const std::vector<std::string>& words);
  void print_tooltip(GaugeInstance& gauge);
  void paint(GaugeInstance& gauge, double scale);

  // The last picture the paint command had a gauge paint, per instance.
  struct Painted {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB
    std::string calls;             // the GDI calls made on it, one per line
  };
  const Painted& painted(const std::string& name) const;

  std::ostream& out_;
  Host host_;
  GpsStandIn gps_;
  std::map<std::string, Painted> painted_;
  std::shared_ptr<render::Renderer> renderer_;  // made by the first render
  std::vector<std::unique_ptr<ScriptCommands>> extra_;  // after host_: gone before it
};

struct ScriptError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Lines beginning with '>' in a script state the output expected from the
// lines before them. Runs the script and compares, writing any difference to
// report; true when everything matched.
// script_name is also the script's path, for paths relative to it.
bool check_script(std::istream& in, const std::vector<std::string>& module_path, std::ostream& report,
                  const std::string& script_name);

}  // namespace host
