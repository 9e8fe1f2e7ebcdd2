// A stand-in for the simulator stand-in, until its library lands: the shape
// the panel codes against, with an aircraft that records what it is told.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "frame/gps.h"

namespace sim {

// The script commands catch this type and rethrow its text as a ScriptError, so refusals meant for
// a script must use it.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using Value = std::variant<double, int32_t>;
enum class Delivery : uint8_t { number, integer };
struct Variable {
  uint32_t token;
  const char* name;
  const char* unit;
  Delivery delivery;
  double minimum, maximum, rest;
};
std::span<const Variable> variable_catalogue();
// Null for a token the catalogue lacks, so callers test before reading unit.
const Variable* find_variable(uint32_t token);
struct KeyEventEntry {
  uint32_t id;
  const char* name;
  const char* effect;
};
std::span<const KeyEventEntry> key_event_catalogue();
const KeyEventEntry* find_key_event(uint32_t id);

struct Flight {
  std::string name;
};
Flight read_flight(const std::filesystem::path& file);
std::filesystem::path flights_folder();
Flight find_flight(const std::string& name);

class Aircraft {
 public:
  static constexpr double kStepSeconds = 1.0 / 60;
  explicit Aircraft(const Flight& flight);
  void restart();
  bool key_event(uint32_t id, int32_t value);
  void advance(double seconds);
  double time() const { return time_; }
  Value value(uint32_t token) const;
  // Replaces the type as well as the value: a token set as int32_t and then as double holds a
  // double.
  void set(uint32_t token, Value v) { values_[token] = v; }
  const std::set<uint32_t>& failures() const { return failures_; }
  void set_failure(uint32_t key, bool on);
  bool paused = false;
  // Scales advance(): at 1.5, advancing 2 seconds adds 3 to the time.
  double time_rate = 1.0;
  // Points into the aircraft itself, so it must not be kept beyond the aircraft's life.
  frame::GpsRecord* gps_data() { return &gps_data_; }
  frame::GpsRecord* gps_request() { return &gps_request_; }
  struct LoggedEvent {
    double time;
    uint32_t id;
    int32_t value;
    bool known;
  };
  const std::vector<LoggedEvent>& event_log() const { return log_; }

 private:
  double time_ = 0;
  // Holds only the tokens that were set; value() answers 0.0 as a double for the others.
  std::map<uint32_t, Value> values_;
  std::set<uint32_t> failures_;
  frame::GpsRecord gps_data_{};
  frame::GpsRecord gps_request_{};
  std::vector<LoggedEvent> log_;
};

}  // namespace sim
