/*
 * Implements the simulator interface with empty catalogues and an aircraft that flies nothing: its
 * clock runs, set values read back unchanged, and key events are logged and refused.
 */
#include "sim/sim.h"

namespace sim {

std::span<const Variable> variable_catalogue() { return {}; }
const Variable* find_variable(uint32_t) { return nullptr; }
std::span<const KeyEventEntry> key_event_catalogue() { return {}; }
const KeyEventEntry* find_key_event(uint32_t) { return nullptr; }
Flight read_flight(const std::filesystem::path& file) { return {file.stem().string()}; }
std::filesystem::path flights_folder() { return {}; }
Flight find_flight(const std::string& name) {
  // Names match exactly, case included.
  if (name != "demo" && name != "cold-and-dark" && name != "cruise") throw Error("no flight named " + name);
  return {name};
}

Aircraft::Aircraft(const Flight&) {
  gps_data_.size = frame::kGpsRecordMinimumSize;
  gps_request_.size = frame::kGpsRecordMinimumSize;
}
void Aircraft::restart() { time_ = 0; }
bool Aircraft::key_event(uint32_t id, int32_t value) {
  // The log entry and the return value agree that the event is unknown.
  log_.push_back({time_, id, value, false});
  return false;
}
void Aircraft::advance(double seconds) {
  // A pause, or a zero, negative or NaN duration, leaves the time as it is.
  if (!paused && seconds > 0) time_ += seconds * time_rate;
}
Value Aircraft::value(uint32_t token) const {
  auto it = values_.find(token);
  return it == values_.end() ? Value{0.0} : it->second;
}
void Aircraft::set_failure(uint32_t key, bool on) {
  if (on) failures_.insert(key);
  else failures_.erase(key);
}

}  // namespace sim
