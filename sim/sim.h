// The simulator stand-in: a small aircraft the host drives in place of the
// flight simulator. It knows simulator variables and key events by number,
// as the gauges do, and never a gauge.
//
// Data first: the variable catalogue (every token a gauge reads: name, unit,
// how it is delivered, range and rest value) and the key-event catalogue
// (every key event a gauge sends, with its effect) are tables in
// catalogue.cpp. Beside them an Aircraft steps at a fixed rate, so that the
// same flight with the same inputs always gives the same values; a Flight,
// read from a small text file, gives its start and its timed inputs.
//
// All calls come from one thread, the host's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "frame/gps.h"

namespace sim {

// Every refusal of the stand-in; a flight file's say "FILE:LINE: message".
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ================================================== variable catalogue ====

using Value = std::variant<double, int32_t>;  // the same alternatives as host::Value

enum class Delivery : uint8_t {
  number,   // a double
  integer,  // a 32-bit integer: switches, selectors, frequencies and codes in BCD
};

struct Variable {
  uint32_t token;     // the simulator variable's number
  const char* name;   // snake_case, unique: what flight files and scripts call it
  const char* unit;   // as the gauges read it ("degrees Rankine", "BCD")
  Delivery delivery;  //
  double minimum;     // the range the stand-in delivers
  double maximum;     //
  double rest;        // the value of an aircraft at rest with nothing switched on
};

// In rising token order.
std::span<const Variable> variable_catalogue();
const Variable* find_variable(uint32_t token);
const Variable* find_variable(const std::string& name);

// ================================================= key-event catalogue ====

struct KeyEventEntry {
  uint32_t id;         // 65536 or more
  const char* name;    // snake_case, unique
  const char* effect;  // what the aircraft does on it, in the pilot's words
};

// In rising id order.
std::span<const KeyEventEntry> key_event_catalogue();
const KeyEventEntry* find_key_event(uint32_t id);
const KeyEventEntry* find_key_event(const std::string& name);

// =================================================== failure catalogue ====

// The failure keys the gauges' elements name. The aircraft reports a failure
// while it is switched on by hand (set_failure, a flight's "fail" line) and,
// for the two power failures, while the bus or the avionics have no power.
struct FailureEntry {
  uint32_t key;
  const char* name;    // snake_case, unique
  const char* effect;  // what fails
};

std::span<const FailureEntry> failure_catalogue();
const FailureEntry* find_failure(uint32_t key);
const FailureEntry* find_failure(const std::string& name);

inline constexpr uint32_t kFailureEngine = 2;
inline constexpr uint32_t kFailureElectrical = 20;  // reported while the main bus has no power
inline constexpr uint32_t kFailureAvionics = 21;    // reported while the avionics bus has no power

// ============================================================= flights ====

// One timed input of a flight: at time seconds, what a pilot does.
struct FlightInput {
  enum class Kind : uint8_t {
    key,       // key event id with value, as a gauge sends it
    set,       // a catalogued variable set by hand: token, value
    heading,   // fly to true heading number (degrees)
    altitude,  // climb or descend to number (feet) at rate (feet per minute)
    plan,      // steer along the GPS plan
    fail,      // failure key id on
    repair,    // failure key id off
  };
  double time = 0;  // simulation seconds
  Kind kind = Kind::key;
  uint32_t id = 0;    // key event, token or failure key
  int32_t value = 0;  // key event value
  double number = 0;  // set value, heading, altitude
  double rate = 0;    // altitude: feet per minute
  int line = 0;       // in the flight file
};

struct FlightWaypoint {
  std::string name;  // at most 7 characters
  double latitude;   // degrees north
  double longitude;  // degrees east
  double altitude;   // feet
};

// A flight file, parsed: the start state and the timed inputs, in time order.
struct Flight {
  std::filesystem::path file;
  std::string name;         // the file's base name
  std::string description;  // its "description" line

  // Where and how the aircraft starts.
  double latitude = 0, longitude = 0;      // degrees
  double elevation = 0;                    // feet: the ground under the aircraft
  double altitude = -1;                    // feet, true; below the elevation: on the ground
  double airspeed = 0;                     // knots
  double heading = 0;                      // degrees true
  double variation = 0;                    // degrees, east positive: magnetic = true - variation
  double sea_level_pressure = 29.92;       // inches of mercury
  double sea_level_temperature = 15;       // degrees Celsius
  double clock = 0;                        // seconds after midnight
  double hour_meter = 0;                   // hours
  double fuel_left = 25, fuel_right = 25;  // gallons
  bool engine_running = false;
  std::map<uint32_t, double> settings;  // catalogued variables at the start ("set" lines)

  std::vector<FlightWaypoint> plan;  // the GPS flight plan
  struct Beacon {
    double frequency, latitude, longitude;
  };                            // kHz, degrees
  std::vector<Beacon> beacons;  // radio beacons the ADF can receive

  std::vector<FlightInput> inputs;  // in time order
  double length = 0;                // seconds: the last input's time, or "length"
};

// Reads a flight file; throws Error "FILE:LINE: message" on a bad line, or
// "FILE: cannot read it" when it cannot be opened.
Flight read_flight(const std::filesystem::path& file);
// Parses flight text as if read from file (for tests and front ends).
Flight parse_flight(const std::string& text, const std::filesystem::path& file);

// The shipped flights (sim/flights/*.flight). set_flights_folder points the
// stand-in elsewhere (an installed copy).
std::filesystem::path flights_folder();
void set_flights_folder(const std::filesystem::path& folder);
// The flight NAME.flight in the flights folder: "demo", "cold-and-dark",
// "cruise". A name is letters, digits, '-' and '_' only; an unknown one is an
// Error that lists the flights there are.
Flight find_flight(const std::string& name);
std::vector<std::string> flight_names();

// The flights a folder holds: NAME for each NAME.flight there whose NAME is a
// plain one (letters, digits, '-' and '_'), sorted.
std::vector<std::string> flight_names_in(const std::filesystem::path& folder);
// True for a plain flight name; anything else a person gives is a file.
bool is_flight_name(const std::string& word);

// A flight as a person gives it on a command line or in a script: a plain
// name is NAME.flight of the first of folders that has it, else a shipped
// flight (an unknown one is an Error listing them all); any other word is
// the path of a flight file, only ever read, relative to the working folder
// or else to relative_to.
Flight flight_named_or_file(const std::string& word, const std::vector<std::filesystem::path>& folders = {},
                            const std::filesystem::path& relative_to = {});

// ============================================================ aircraft ====

// What the aircraft is doing, in its own units, beyond what the gauges read:
// for traces, tests and the workbench.
struct State {
  double time = 0;  // seconds since the start
  bool on_ground = true;
  double airspeed = 0;                   // knots, indicated
  double true_airspeed = 0;              // knots
  double altitude = 0;                   // feet, true
  double vertical_speed = 0;             // feet per minute
  double heading = 0;                    // degrees true, 0 to 360
  double pitch = 0, bank = 0;            // degrees: nose up, right wing down positive
  double turn_rate = 0;                  // degrees per second, right positive
  double load_factor = 1;                // g
  double rpm = 0;                        // engine
  double egt = 0;                        // degrees Fahrenheit
  double fuel_flow = 0;                  // gallons per hour
  double fuel_left = 0, fuel_right = 0;  // gallons
  bool engine_running = false;
  bool starter_engaged = false;
  bool bus_powered = false, avionics_powered = false;
  double flaps = 0;                    // 0 to 16384
  double gear[3] = {0, 0, 0};          // nose (centre), left, right: 0 up to 16383 down and locked
  double latitude = 0, longitude = 0;  // degrees
  double oat = 15;                     // degrees Celsius
};

class Aircraft {
 public:
  static constexpr double kStepSeconds = 1.0 / 32;  // fixed step; exact in binary

  explicit Aircraft(const Flight& flight);
  Aircraft(const Aircraft&) = delete;  // the GPS records point into the aircraft
  Aircraft& operator=(const Aircraft&) = delete;
  ~Aircraft();

  // Back to the flight's start: state, inputs, failures and the event log.
  void restart();
  // Another flight from its start, as a new aircraft would fly it, in this
  // aircraft: the GPS records keep their addresses (a module keeps the
  // records it found for as long as it is loaded).
  void start(const Flight& flight);
  const Flight& flight() const;

  // A key event as a gauge sends it. An id the catalogue does not know is
  // logged as unknown and changes nothing: false.
  bool key_event(uint32_t id, int32_t value);

  // Runs the whole fixed steps that fit in seconds times time_rate (the rest
  // is kept for the next call), at most a day of them; paused, not a number,
  // negative or infinite: none. A waypoint request of the map is taken even
  // while paused.
  void advance(double seconds);
  double time() const;  // simulation seconds since the start

  // Every catalogued token, delivered as catalogued (an unknown one: 0.0).
  Value value(uint32_t token) const;
  // By hand (the workbench edits variables): a lever, switch, radio, trim or
  // setting changes the aircraft; any other variable is pinned at the value
  // until release(token) or restart. An unknown token is an Error.
  void set(uint32_t token, Value v);
  void release(uint32_t token);
  bool pinned(uint32_t token) const;

  // The failures reported to the host: those switched on by hand or by the
  // flight, and the power failures while there is no power.
  const std::set<uint32_t>& failures() const;
  // Of those, the ones switched on by hand or by the flight (until repaired
  // or restarted); the rest of failures() the aircraft works out itself.
  const std::set<uint32_t>& failures_set() const;
  // Switches a catalogued failure key on or off; an unknown key is an Error.
  void set_failure(uint32_t key, bool on);

  bool paused = false;
  double time_rate = 1.0;  // simulation seconds per second given to advance

  // The GPS records the panel publishes under frame::kGpsDataName and
  // frame::kGpsRequestName. They stay where they are for the aircraft's life.
  frame::GpsRecord* gps_data();
  frame::GpsRecord* gps_request();
  // A position of those records in degrees north and east: the latitude is
  // kept as metres along a meridian of 40 007 km, the longitude as a turn.
  struct Degrees {
    double latitude, longitude;
  };
  static Degrees degrees(const frame::GeoPosition& position);

  struct LoggedEvent {
    double time;
    uint32_t id;
    int32_t value;
    bool known;
  };
  const std::vector<LoggedEvent>& event_log() const;

  const State& state() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
