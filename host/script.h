// Scenario scripts: gauges driven line by line the way the simulator drives
// them. A thin front end over the host: each command is one row of a table
// (its name, its usage and help text, and its handler), so that --help and
// every usage message come from the same place. Used by panelhost and by the
// end-to-end tests.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

#include "host/host.h"
#include "session/values.h"

namespace host {

namespace render {
class Renderer;
}

// A bad script line; the runner adds the file and line.
struct ScriptError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ScriptRunner;
using Words = std::vector<std::string>;

// Gauges a script works through values only, wherever their modules run (a
// whole panel's: in this process, in runners of their own, under Wine): the
// command table that holds them hands them to ScriptRunner::set_value_gauges,
// and show, strip, areas, paint, update and window reach them there before
// the host's own instances. Each prints from the gauge's description and
// frame alone, so that it prints the same wherever the module runs.
class ValueGauges {
 public:
  virtual ~ValueGauges() = default;
  // The gauge opened under that instance name, as it stands; nulls for none.
  virtual const session::GaugeDescription* description(const std::string& name) const = 0;
  virtual const session::GaugeFrame* frame(const std::string& name) const = 0;
  // Every instance name, for the nearest-name hint.
  virtual std::vector<std::string> names() const = 0;
  // Has the gauge's drawing surfaces paint at scale; its frame then holds
  // the pictures.
  virtual void paint(const std::string& name, double scale) = 0;
  // One update of every gauge.
  virtual void update() = 0;
  // Whether window id is shown; empty for a window these gauges do not know.
  virtual std::optional<bool> window_shown(uint32_t id) const = 0;
};

// One command of the scenario language.
struct ScriptCommand {
  const char* name;   // the first word of the line
  const char* usage;  // the whole line's form: "press NAME X Y"; "usage: " + this on a wrong word count
  const char* help;   // what it does, for --help; lines separated by '\n'
  size_t min_words;   // words after the name, at least ...
  size_t max_words;   // ... and at most (kAnyWords: no limit)
  void (*run)(ScriptRunner& runner, const Words& words);  // words[0] is the name
};
inline constexpr size_t kAnyWords = static_cast<size_t>(-1);

// The host's own commands, in the order --help lists them.
std::span<const ScriptCommand> host_commands();

// A number in shortest round-trip form ("nan", "inf", "-inf" for the rest).
std::string format_number(double v);

// The script's number words. Each throws ScriptError naming what was wanted
// ("not a failure key: x", "a window id out of range: -1").
double parse_number(const std::string& word);
int64_t parse_integer(const std::string& word, int64_t lo, int64_t hi, const char* what);

class ScriptRunner {
 public:
  explicit ScriptRunner(std::ostream& out);
  // A runner on a detached host (Host::Detached): for a whole-panel script
  // whose modules all run in runners, beside a host in use in this process.
  ScriptRunner(std::ostream& out, Host::Detached);
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  // Commands another part of the project adds (rows of its own table, which
  // must outlive the runner); they are looked up after the host's own and
  // listed after them in the help text.
  void add_commands(std::span<const ScriptCommand> commands);
  // The language's help text: a short introduction, then every command.
  std::string help() const;

  // Runs one line. Throws ScriptError on a bad line.
  void run_line(const std::string& line);
  // Runs a whole script; on the first bad line writes "FILE:LINE: message"
  // to err and returns false.
  bool run(std::istream& in, std::ostream& err, const std::string& file = "script");

  Host& host() { return host_; }
  // The folder of the script being run, for paths a script gives relative to
  // itself ("" for standard input or a line run alone).
  std::string script_folder;
  void print(const std::string& line);
  // The open instance of that name; the error names the nearest ones.
  GaugeInstance& instance(const std::string& name);
  // Gauges held as values (null: none), which must outlive their use; the
  // runner does not own them.
  void set_value_gauges(ValueGauges* gauges) { value_gauges_ = gauges; }
  ValueGauges* value_gauges() const { return value_gauges_; }
  // The renderer the render command uses (made on first use). Throws
  // ScriptError where this build has none.
  render::Renderer& renderer();
  // State kept per runner for a table's commands (made on first use).
  template <class T>
  T& state() {
    auto& slot = states_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }

 private:
  const ScriptCommand* find(const std::string& name) const;
  void listen();  // key events that reach the host print

  std::ostream& out_;
  Host host_;
  std::vector<std::span<const ScriptCommand>> tables_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
  std::shared_ptr<render::Renderer> renderer_;
  ValueGauges* value_gauges_ = nullptr;
};

// The help text of the host's commands alone (panelhost's --help).
std::string script_help();

// The longest script line and the longest word the reader takes, the same
// on every build; a longer one is an error, never cut or skipped.
inline constexpr size_t kMaxScriptLine = 65536;
inline constexpr size_t kMaxScriptWord = 4096;
// The most lines a for block may run, all its rows (and nested blocks')
// together: nested blocks multiply, and a few short lines must not ask for
// more than a machine holds.
inline constexpr size_t kMaxBlockLines = 1'000'000;

// Reads one line (without its "\n") of at most kMaxScriptLine bytes; false at
// the end of the input. A longer line is read no further than that (the rest
// of it is passed over) and problem says so; a NUL byte in the line is named
// in problem as well. problem is empty for a sound line.
bool read_script_line(std::istream& in, std::string& line, std::string& problem);

// A message as it is printed: control bytes and NULs shown as \xNN, and each
// run of more than 64 characters without a blank cut to its first 60 and
// "..." (a megabyte-long word is quoted by its start).
std::string printable_message(const std::string& message);

// Rows: a block of lines run once per row of values,
//
//   for G in old new old_vc new_vc     # one name: a row a value
//   press $G 127 40
//   > event 65635 0
//   end
//   for X Y in 10 20  30 40            # two names: the values taken in twos
//
// Each line of the block, its '> ' lines too, has $NAME (or ${NAME}) replaced
// by the row's value, and "$$" by a '$'; blocks nest. Outside every block a
// '$' is a plain character.
struct ScriptStep {
  int line;          // the script line it comes from
  std::string text;  // the line with its row's values in place
  std::string row;   // "G=new" (names in the order given; nested blocks' outer first); "" outside blocks
};

// A bad line of a row block, at its own line (not the end that ran it).
struct ScriptLineError : ScriptError {
  ScriptLineError(int at, const std::string& message) : ScriptError(message), line(at) {}
  int line;
};

// Turns script lines into the lines that run, as they come: a line outside
// every block at once, a block's lines, once per row, when its end comes.
// Throws ScriptLineError on a bad for or end line, or a $NAME no block
// names.
class RowExpander {
 public:
  // Appends to steps what is ready to run after line number's text.
  void take(const std::string& text, int number, std::vector<ScriptStep>& steps);
  // At the end of the script: throws when a block has no end.
  void finish() const;

 private:
  std::vector<std::pair<std::string, int>> block_;  // the open block's lines, its "for" first
  int depth_ = 0;
};

// Lines beginning with '>' in a script state the output expected from the
// command before them: each command's output is compared with the '> ' lines
// that follow it up to the next command, and a line printed by one command
// but standing under another is named as such. A line "case NAME" names the
// lines that follow. Each difference is reported as
// "FILE:LINE: [case NAME: ][row N=V: ]..." at the script line of the
// expectation, followed by a unified diff of expected against actual lines.
// True when everything matched.
struct CheckOptions {
  std::vector<std::string> module_path;
  // Rewrite the script's expectations to the actual output (what
  // `check --update` does): matching lines stay where they are, wrong ones
  // go, missing ones are put after the line that printed them.
  bool update = false;
  // Command tables the runner takes besides the host's (add_commands).
  std::vector<std::span<const ScriptCommand>> commands;
};
bool check_script(const std::string& file, const CheckOptions& options, std::ostream& report);

}  // namespace host
