// The flight-file reader with any file content, and the aircraft flying
// what it took. A refusal must be a sim::Error "FILE:LINE: problem" naming a
// line of the file; a flight taken must hold its inputs in time order, each
// from a line of the file, and the aircraft flying its first half minute
// must deliver every variable within its catalogue row.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/sim.h"

namespace {

const char* const kFile = "fuzz.flight";

[[noreturn]] void finding(const std::string& what, const std::string& detail) {
  std::fprintf(stderr, "fuzz_flight_file: %s: %s\n", what.c_str(), detail.c_str());
  std::abort();
}

int lines_in(const std::string& text) {
  const auto n = std::count(text.begin(), text.end(), '\n');
  return static_cast<int>(n) + (text.empty() || text.back() == '\n' ? 0 : 1);
}

void check_message(const std::string& message, int lines) {
  const std::string prefix = std::string(kFile) + ":";
  if (message.compare(0, prefix.size(), prefix) != 0) finding("no file name", message);
  size_t end = prefix.size();
  while (end < message.size() && message[end] >= '0' && message[end] <= '9') ++end;
  if (end == prefix.size() || end - prefix.size() > 9) finding("no line number", message);
  const int line = std::stoi(message.substr(prefix.size(), end - prefix.size()));
  if (line < 1 || line > lines) finding("line " + std::to_string(line) + " not in the file", message);
  if (message.compare(end, 2, ": ") != 0 || message.size() == end + 2) finding("no problem named", message);
}

double number(const sim::Value& v) {
  return std::holds_alternative<double>(v) ? std::get<double>(v) : static_cast<double>(std::get<int32_t>(v));
}

void hold_to_catalogue(const sim::Aircraft& a) {
  for (const sim::Variable& v : sim::variable_catalogue()) {
    const sim::Value x = a.value(v.token);
    if (std::holds_alternative<int32_t>(x) != (v.delivery == sim::Delivery::integer))
      finding("delivered as the wrong kind", v.name);
    const double d = number(x);
    if (!std::isfinite(d) || d < v.minimum || d > v.maximum)
      finding("a value outside its row", std::string(v.name) + " " + std::to_string(d));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;  // a flight is a page of text; more only slows the search
  const std::string text(reinterpret_cast<const char*>(data), size);
  sim::Flight flight;
  try {
    flight = sim::parse_flight(text, kFile);
  } catch (const sim::Error& e) {
    check_message(e.what(), lines_in(text));
    return 0;
  }
  const int lines = lines_in(text);
  for (size_t k = 0; k < flight.inputs.size(); ++k) {
    const sim::FlightInput& in = flight.inputs[k];
    if (in.line < 1 || in.line > lines) finding("an input from no line", std::to_string(in.line));
    if (k > 0 && in.time < flight.inputs[k - 1].time) finding("inputs out of time order", std::to_string(in.line));
    if (!(in.time >= 0 && in.time <= 86400)) finding("an input out of the day", std::to_string(in.time));
  }
  if (!(flight.length >= 0 && flight.length <= 86400))
    finding("a length out of the day", std::to_string(flight.length));
  if (flight.plan.size() > 31) finding("a plan too long", std::to_string(flight.plan.size()));

  sim::Aircraft aircraft(flight);
  hold_to_catalogue(aircraft);
  for (int k = 0; k < 30; ++k) {
    aircraft.advance(1);
    hold_to_catalogue(aircraft);
  }
  return 0;
}
