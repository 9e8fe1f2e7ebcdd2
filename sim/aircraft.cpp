// The aircraft: a small layer that makes every instrument move for a reason,
// stepped at a fixed rate. Not a flight model: the engine follows its levers
// to a few simple curves, and a pilot flies the kinematics (a target
// altitude at a climb rate, a target heading or the GPS plan) while the
// speed follows the power.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "sim/catalogue.h"
#include "sim/sim.h"

namespace sim {

namespace {

using detail::Op;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegrees = 180 / kPi;
constexpr double kRadians = kPi / 180;

// ---------------------------------------------------------- constants ----

constexpr double kLeverFull = 16383;
constexpr double kFlapsFull = 16384;
constexpr double kGearLocked = 16383;
constexpr double kFlapTravelSeconds = 8;  // up to full: 64 a step, exact
// Centre, left, right: the lights change one by one. Each leg counts whole
// steps of its travel, so that up and down and locked are reached exactly.
constexpr int kGearTravelSteps[3] = {5 * 32, 6 * 32, 11 * 16};
constexpr double kMixtureCutOff = 0.05;  // lever fraction below which the engine starves
constexpr double kCrankSeconds = 4;      // until the engine catches, 2 with the boost pump on
constexpr double kCrankSecondsPrimed = 2;
constexpr double kStartHoldSeconds = 10;        // the key springs back from START after this at most
constexpr double kLineFuelSeconds = 6;          // the engine runs on after the fuel is cut
constexpr double kGeneratorRpm = 800;           // the generator gives power above this
constexpr double kBrakingKnotsPerSecond = 2.5;  // the landing roll's brakes
constexpr double kTicksPerSecond = 18.2;        // token 1
constexpr double kBarometricLow = 28.0, kBarometricHigh = 31.5;
constexpr double kWaypointReached = 500;  // metres
constexpr double kMetresPerDegreeLatitude = 40007000.0 / 360;
constexpr double kMetresPerDegreeLongitude = 40075000.0 / 360;  // at the equator
constexpr double kFeet = 0.3048;                                // metres per foot
constexpr double kKnots = 0.514444;                             // metres per second per knot
constexpr double kRateUnitsPerDegree = 182;                     // token 70: 546 is 3 degrees a second
constexpr double kLoadUnitsPerG = 624;                          // token 351
constexpr double kRankine = 459.67;
constexpr int kComLowest = 118000, kComHighest = 136950;  // kHz
constexpr int kAdfLowest = 1000, kAdfHighest = 17999;     // tenths of kHz: 100.0 to 1799.9

double fold360(double a) {
  a = std::fmod(a, 360.0);
  if (a < 0) a += 360;
  return a >= 360 ? 0 : a;
}
// The shorter way from a to b, -180 to 180.
double turn_between(double a, double b) {
  double d = fold360(b - a);
  return d > 180 ? d - 360 : d;
}
// First-order lag: x moves toward target with time constant tau.
double follow(double x, double target, double tau, double dt) { return x + (target - x) * std::min(1.0, dt / tau); }
double clamp(double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); }

int32_t bcd(int value, int digits) {
  int32_t out = 0;
  for (int i = 0; i < digits; ++i, value /= 10) out |= (value % 10) << (4 * i);
  return out;
}
int from_bcd(uint32_t code, int digits) {
  int out = 0;
  for (int i = digits - 1; i >= 0; --i) out = out * 10 + std::min<int>(9, (code >> (4 * i)) & 15);
  return out;
}

int64_t fixed(double metres) { return static_cast<int64_t>(std::trunc(metres * 0x1p32)); }
int64_t longitude_fixed(double degrees) {
  double d = std::fmod(degrees, 360.0);
  if (d >= 180) d -= 360;
  if (d < -180) d += 360;
  return static_cast<int64_t>(std::trunc(d / 360 * 0x1p64));
}

// The switches the aircraft keeps as they are set: their tokens.
constexpr uint32_t kSwitchTokens[] = {323, 335, 361, 363, 364, 365, 367, 740, 874, 875, 877, 878, 879, 880, 881};

}  // namespace

// ================================================================ Impl ====

struct Aircraft::Impl {
  static constexpr size_t kPlanCapacity = 64;

  Flight flight;

  // time
  int64_t steps = 0;
  double carry = 0;
  size_t next_input = 0;

  // controls
  double lever[3] = {0, kLeverFull, 0};  // throttle, propeller, mixture
  double trim[3] = {0, 0, 0};            // elevator, aileron, rudder: radians
  int32_t magneto = 0;
  int32_t fuel_selector = 1;
  std::map<uint32_t, double> switches;
  double barometric = 29.92;
  double clock_offset = 0;  // seconds the clock keys have moved the clock
  int com_khz = 122800;
  int adf_tenths = 3500;  // tenths of kHz
  int32_t transponder = 0x1200;
  double flaps_target = 0;
  bool gear_down = true;

  // systems
  double flaps = 0;
  int gear_steps[3] = {0, 0, 0};  // of kGearTravelSteps
  double gear[3] = {kGearLocked, kGearLocked, kGearLocked};
  bool running = false;
  double rpm = 0, egt = 0, fuel_flow = 0;
  double crank = 0, start_held = 0, line_fuel = kLineFuelSeconds;
  double fuel[2] = {25, 25};
  double engine_seconds = 0;
  double power = 0;
  bool bus = false, avionics = false, generating = false;

  // flight
  bool on_ground = true;
  double ias = 0, altitude = 0, vs = 0, heading = 0, pitch = 0, bank = 0, turn_rate = 0;
  double load = 1, ball = 0, aileron = 0, elevator = 0, rudder = 0;
  double north = 0, east = 0;  // metres north of the equator, degrees east
  double target_altitude = 0, climb_rate = 500, target_heading = 0;
  bool follow_plan = false;

  // GPS
  frame::GpsRecord gps{}, request{};
  frame::Waypoint plan[kPlanCapacity]{}, request_plan[kPlanCapacity]{};
  bool plan_done = false;

  std::set<uint32_t> failed_by_hand;
  std::set<uint32_t> failures;
  std::map<uint32_t, double> pins;
  std::vector<LoggedEvent> log;
  State state;

  double time() const { return static_cast<double>(steps) * kStepSeconds; }
  double latitude() const { return north / kMetresPerDegreeLatitude; }
  double sw(uint32_t token) const {
    auto it = switches.find(token);
    return it == switches.end() ? 0 : it->second;
  }
  double oat() const { return flight.sea_level_temperature - 1.98 * altitude / 1000; }
  double tas() const { return ias * (1 + 0.02 * altitude / 1000); }
  double stall_speed() const { return 55 - 8 * flaps / kFlapsFull; }  // knots

  void reset(const Flight& f);
  void apply_setting(uint32_t token, double v);
  bool key(uint32_t id, int32_t value);
  void step();
  void step_engine(double dt);
  void step_systems(double dt);
  void step_flight(double dt);
  void take_request();
  void write_gps();
  void report_failures();
  void record_state();
  Value value(uint32_t token) const;
  double raw(uint32_t token) const;

  // Offsets in metres from the aircraft to a point.
  void offset_to(double lat, double lon, double& dn, double& de) const {
    dn = lat * kMetresPerDegreeLatitude - north;
    double dlon = std::fmod(lon - east, 360.0);
    if (dlon > 180) dlon -= 360;
    if (dlon < -180) dlon += 360;
    de = dlon * kMetresPerDegreeLongitude * std::cos(latitude() * kRadians);
  }
};

void Aircraft::Impl::reset(const Flight& f) {
  flight = f;
  steps = 0;
  carry = 0;
  next_input = 0;
  lever[detail::kThrottle] = 0;
  lever[detail::kPropeller] = kLeverFull;
  lever[detail::kMixture] = 0;
  trim[0] = trim[1] = trim[2] = 0;
  magneto = 0;
  fuel_selector = 1;
  switches.clear();
  for (uint32_t t : kSwitchTokens) switches[t] = 0;
  barometric = 29.92;
  clock_offset = 0;
  com_khz = 122800;
  adf_tenths = 3500;
  transponder = 0x1200;
  flaps_target = flaps = 0;
  gear_down = true;
  running = false;
  rpm = fuel_flow = power = 0;
  crank = start_held = 0;
  line_fuel = kLineFuelSeconds;
  fuel[0] = f.fuel_left;
  fuel[1] = f.fuel_right;
  engine_seconds = 0;
  failed_by_hand.clear();
  pins.clear();
  log.clear();

  north = f.latitude * kMetresPerDegreeLatitude;
  east = f.longitude;
  heading = fold360(f.heading);
  on_ground = !(f.altitude > f.elevation + 10);
  altitude = on_ground ? f.elevation : f.altitude;
  ias = on_ground ? 0 : std::max(f.airspeed, 70.0);
  vs = bank = turn_rate = 0;
  load = 1;
  ball = aileron = elevator = rudder = 0;
  target_altitude = altitude;
  climb_rate = 500;
  target_heading = heading;
  follow_plan = false;
  egt = (oat() * 9 / 5 + 32);

  for (const auto& [token, v] : f.settings) apply_setting(token, v);

  // The gear and the flaps start where their levers are.
  for (int i = 0; i < 3; ++i) {
    gear_steps[i] = gear_down ? kGearTravelSteps[i] : 0;
    gear[i] = gear_down ? kGearLocked : 0;
  }
  flaps = flaps_target;

  // A running start: the engine at its steady state for the levers.
  if (f.engine_running) {
    running = true;
    if (magneto == 0) magneto = 3;
    for (int i = 0; i < 4000; ++i) step_engine(kStepSeconds);
    engine_seconds = 0;
    fuel[0] = f.fuel_left;
    fuel[1] = f.fuel_right;
  }
  pitch = on_ground ? 0 : 14 * std::pow(stall_speed() / ias, 2) - 1;

  // The GPS plan.
  std::memset(plan, 0, sizeof plan);
  std::memset(request_plan, 0, sizeof request_plan);
  gps = frame::GpsRecord{};
  request = frame::GpsRecord{};
  gps.size = request.size = frame::kGpsRecordMinimumSize;
  gps.waypoints = plan;
  request.waypoints = request_plan;
  gps.waypoint_count = static_cast<uint32_t>(std::min(f.plan.size(), kPlanCapacity));
  for (uint32_t i = 0; i < gps.waypoint_count; ++i) {
    const FlightWaypoint& w = f.plan[i];
    frame::Waypoint& p = plan[i];
    p.kind = frame::kWaypointKindShown;
    p.position = {fixed(w.latitude * kMetresPerDegreeLatitude), longitude_fixed(w.longitude),
                  fixed(w.altitude * kFeet)};
    p.numbers[2] = w.altitude * kFeet;
    std::strncpy(p.name, w.name.c_str(), sizeof p.name - 1);
  }
  // The active leg leads to the first waypoint more than a kilometre away.
  gps.active_waypoint = 0;
  plan_done = false;
  for (uint32_t i = 0; i < gps.waypoint_count; ++i) {
    double dn, de;
    offset_to(f.plan[i].latitude, f.plan[i].longitude, dn, de);
    gps.active_waypoint = i;
    if (std::hypot(dn, de) > 1000) break;
  }
  step_systems(0);
  write_gps();
  report_failures();
  record_state();
}

// A catalogued variable set by hand or by a flight's start: the aircraft's
// own control or setting changes; any other token is pinned at the value.
void Aircraft::Impl::apply_setting(uint32_t token, double v) {
  const auto whole = [&](double lo, double hi) {
    return static_cast<int32_t>(std::trunc(clamp(std::isfinite(v) ? v : lo, lo, hi)));
  };
  switch (token) {
    case 16:
      adf_tenths =
          (adf_tenths / 10000) * 10000 + from_bcd(static_cast<uint32_t>(whole(0, 0x999)), 3) * 10 + adf_tenths % 10;
      adf_tenths = std::clamp(adf_tenths, kAdfLowest, kAdfHighest);
      break;
    case 18: {
      const uint32_t extra = static_cast<uint32_t>(whole(0, 0xFFFF));
      adf_tenths = static_cast<int>(std::min<uint32_t>((extra >> 8) & 15, 1)) * 10000 + (adf_tenths % 10000) / 10 * 10 +
                   std::min<int>(9, extra & 15);
      adf_tenths = std::clamp(adf_tenths, kAdfLowest, kAdfHighest);
      break;
    }
    case 23:
      // The radio tunes 118.00 to 136.95: a setting between its channels
      // keeps its 10 kHz, one past the top stops at 136.95.
      com_khz = 100000 + from_bcd(static_cast<uint32_t>(whole(0x1800, 0x3695)), 4) * 10;
      com_khz = static_cast<int>(clamp(com_khz, kComLowest, kComHighest));
      break;
    case 38: {
      const uint32_t code = static_cast<uint32_t>(whole(0, 0x7777));
      int32_t out = 0;
      for (int i = 0; i < 4; ++i) out |= std::min<int>(7, (code >> (4 * i)) & 15) << (4 * i);
      transponder = out;
      break;
    }
    case 76: barometric = clamp(v, kBarometricLow, kBarometricHigh); break;
    case 128: lever[detail::kThrottle] = clamp(v, 0, kLeverFull); break;
    case 129: lever[detail::kPropeller] = clamp(v, 0, kLeverFull); break;
    case 130: lever[detail::kMixture] = clamp(v, 0, kLeverFull); break;
    case 132: magneto = whole(0, 4); break;
    case 307: fuel_selector = whole(0, 3); break;
    case 329: flaps = flaps_target = clamp(v, 0, kFlapsFull); break;
    case 331: gear_down = v > 0; break;
    case 783: trim[detail::kElevatorTrim] = clamp(v, -0.35, 0.35); break;
    case 785: trim[detail::kAileronTrim] = clamp(v, -0.35, 0.35); break;
    case 787: trim[detail::kRudderTrim] = clamp(v, -0.52, 0.52); break;
    default:
      if (switches.count(token)) {
        switches[token] = v > 0 ? 1 : 0;
        break;
      }
      pins[token] = v;  // the rest is the aircraft's to work out: held by hand
  }
}

bool Aircraft::Impl::key(uint32_t id, int32_t value) {
  const detail::KeyEventRow* row = detail::find_key_event_row(id);
  log.push_back({time(), id, value, row != nullptr});
  if (!row) return false;
  switch (row->op) {
    case Op::lever_step: lever[row->target] = clamp(lever[row->target] + row->amount, 0, kLeverFull); break;
    case Op::lever_set: lever[row->target] = clamp(value, 0, kLeverFull); break;
    case Op::flaps_set: flaps_target = row->amount; break;
    case Op::flaps_step: {
      // From the setting the lever stands at, one further.
      int at = 0;
      for (int i = 0; i < 4; ++i)
        if (flaps_target >= detail::kFlapSettings[i]) at = i;
      at = std::clamp(at + static_cast<int>(row->amount), 0, 3);
      flaps_target = detail::kFlapSettings[at];
      break;
    }
    case Op::gear: gear_down = row->amount > 0; break;
    case Op::trim_step: {
      const double limit = row->target == detail::kRudderTrim ? 0.52 : 0.35;
      trim[row->target] = clamp(trim[row->target] + row->amount, -limit, limit);
      break;
    }
    case Op::toggle:
      switches[static_cast<uint32_t>(row->target)] = sw(static_cast<uint32_t>(row->target)) > 0 ? 0 : 1;
      break;
    case Op::magneto_step:
      magneto = std::clamp(magneto + static_cast<int32_t>(row->amount), 0, 4);
      if (magneto != 4) start_held = 0;
      break;
    case Op::fuel_selector: fuel_selector = static_cast<int32_t>(row->amount); break;
    case Op::com_step: {
      int mhz = com_khz / 1000, khz = com_khz % 1000;
      if (row->target == 0) {
        mhz += static_cast<int>(row->amount);
        if (mhz > 136) mhz = 118;
        if (mhz < 118) mhz = 136;
      } else {
        khz = (khz / 50) * 50 + 50 * static_cast<int>(row->amount);
        if (khz > 950) khz = 0;
        if (khz < 0) khz = 950;
      }
      com_khz = std::clamp(mhz * 1000 + khz, kComLowest, kComHighest);  // 136.99 tuned by hand: no 136.99 up
      break;
    }
    case Op::adf_digit: {
      int hundreds = adf_tenths / 1000, tens = adf_tenths / 100 % 10, units = adf_tenths / 10 % 10,
          tenths = adf_tenths % 10;
      switch (row->target) {
        case 0: hundreds = hundreds >= 17 ? 1 : hundreds + 1; break;
        case 1: tens = (tens + 1) % 10; break;
        case 2: units = (units + 1) % 10; break;
        default: tenths = (tenths + 1) % 10; break;
      }
      adf_tenths = hundreds * 1000 + tens * 100 + units * 10 + tenths;
      break;
    }
    case Op::transponder_digit: {
      const int shift = 4 * (3 - row->target);
      const int digit = ((transponder >> shift) & 15) + 1;
      transponder = (transponder & ~(15 << shift)) | ((digit > 7 ? 0 : digit) << shift);
      break;
    }
    case Op::barometric_step:
      // Whole hundredths, so that steps add up exactly.
      barometric = clamp(std::round((barometric + row->amount) * 100) / 100, kBarometricLow, kBarometricHigh);
      break;
    case Op::clock_hour: clock_offset += row->amount * 3600; break;
  }
  step_systems(0);
  report_failures();
  record_state();
  return true;
}

// ------------------------------------------------------------- engine ----

void Aircraft::Impl::step_engine(double dt) {
  const double throttle = lever[detail::kThrottle] / kLeverFull;
  const double propeller = lever[detail::kPropeller] / kLeverFull;
  const double mixture = lever[detail::kMixture] / kLeverFull;

  // Fuel reaches the engine while the selected tanks hold some, and for a
  // few seconds after (what is in the lines).
  const bool tank_feeds = (fuel_selector == 1 && (fuel[0] > 0 || fuel[1] > 0)) || (fuel_selector == 2 && fuel[0] > 0) ||
                          (fuel_selector == 3 && fuel[1] > 0);
  line_fuel = tank_feeds ? kLineFuelSeconds : std::max(0.0, line_fuel - dt);
  const bool can_burn =
      magneto >= 1 && line_fuel > 0 && mixture > kMixtureCutOff && !failed_by_hand.count(kFailureEngine);
  if (running && !can_burn) running = false;

  // The starter cranks at START while the bus has power; the engine catches
  // after a few seconds, sooner with the boost pump on, and the key springs
  // back to BOTH once it runs (or when cranking has gone on too long).
  const bool cranking = magneto == 4 && bus && !running;
  if (magneto == 4) start_held += dt;
  if (cranking && can_burn) {
    crank += dt;
    if (crank >= (sw(367) > 0 ? kCrankSecondsPrimed : kCrankSeconds)) running = true;
  } else if (!cranking) {
    crank = 0;
  }
  if (magneto == 4 && ((running && start_held >= 0.5) || start_held >= kStartHoldSeconds)) {
    magneto = 3;
    start_held = 0;
  }

  // Power: the throttle, spoilt by a mixture far from best power, one magneto
  // and carburettor heat.
  const double mixture_power = 1 - 0.6 * std::pow((mixture - 0.75) / 0.75, 2);
  power =
      running ? (0.08 + 0.92 * throttle) * mixture_power * (magneto >= 3 ? 1.0 : 0.95) * (sw(365) > 0 ? 0.96 : 1.0) : 0;
  // RPM: what the power turns, held by the governor at the propeller lever's.
  double rpm_target = 0;
  if (running) {
    rpm_target = std::min(600 + 2000 * power + 8 * ias, 1800 + 900 * propeller);
  } else if (magneto == 4 && bus) {
    rpm_target = 220;  // cranking
  } else if (!on_ground) {
    rpm_target = 4 * ias;  // windmilling
  }
  rpm = follow(rpm, rpm_target, running ? 0.8 : 1.5, dt);
  if (rpm < 1) rpm = rpm_target < 1 ? 0 : rpm;

  // Exhaust gas: hotter with power and as the mixture leans toward best power;
  // too lean it cools again. Heats over seconds, cools over a minute.
  const double oat_f = oat() * 9 / 5 + 32;
  double egt_target = oat_f;
  if (running) {
    const double lean = mixture >= 0.3 ? 1 - mixture : 0.7 * mixture / 0.3;
    egt_target = 950 + 450 * power + 200 * lean - (sw(365) > 0 ? 40 : 0);
  }
  egt = follow(egt, egt_target, egt_target > egt ? 8 : 40, dt);

  fuel_flow = running ? (1.5 + 12.5 * power) * (0.55 + 0.45 * mixture) : 0;
  double burn = fuel_flow * dt / 3600;
  if (burn > 0 && tank_feeds) {
    if (fuel_selector == 1) {
      const double left = fuel[0] > 0 ? (fuel[1] > 0 ? burn / 2 : burn) : 0;
      fuel[0] = std::max(0.0, fuel[0] - left);
      fuel[1] = std::max(0.0, fuel[1] - (burn - left));
    } else {
      double& tank = fuel[fuel_selector == 2 ? 0 : 1];
      tank = std::max(0.0, tank - burn);
    }
  }
  if (running) engine_seconds += dt;
}

// ---------------------------------------------------- electrics, flaps, gear ----

void Aircraft::Impl::step_systems(double dt) {
  generating = sw(363) > 0 && running && rpm > kGeneratorRpm;
  bus = !failed_by_hand.count(kFailureElectrical) && (sw(364) > 0 || generating);
  avionics = bus && sw(740) > 0 && !failed_by_hand.count(kFailureAvionics);

  // Electric flaps; electro-hydraulic gear that the squat switch keeps down
  // on the ground.
  if (bus && dt > 0) {
    const double flap_step = kFlapsFull * dt / kFlapTravelSeconds;
    flaps =
        flaps < flaps_target ? std::min(flaps_target, flaps + flap_step) : std::max(flaps_target, flaps - flap_step);
    for (int i = 0; i < 3; ++i) {
      if (gear_down)
        gear_steps[i] = std::min(kGearTravelSteps[i], gear_steps[i] + 1);
      else if (!on_ground)
        gear_steps[i] = std::max(0, gear_steps[i] - 1);
      gear[i] = kGearLocked * gear_steps[i] / kGearTravelSteps[i];
    }
  }
}

// ------------------------------------------------------------- flight ----

void Aircraft::Impl::step_flight(double dt) {
  const double flap_fraction = flaps / kFlapsFull;
  const double gear_fraction = (gear[0] + gear[1] + gear[2]) / (3 * kGearLocked);
  const double vs_before = vs;

  // Where the pilot steers: a heading, or the active waypoint.
  if (follow_plan && !plan_done && gps.waypoint_count > 0) {
    const frame::Waypoint& w = plan[gps.active_waypoint];
    const auto [lat, lon] = Aircraft::degrees(w.position);
    double dn, de;
    offset_to(lat, lon, dn, de);
    target_heading = fold360(std::atan2(de, dn) * kDegrees);
  }

  if (on_ground) {
    // The take-off roll: thrust against rolling friction and drag; the brakes
    // hold the aircraft at idle, and with the throttle closed the pilot
    // brakes the landing roll to a stop.
    const double thrust = 9 * power * (rpm / 2700) * std::max(0.0, 1 - ias / 160);
    const double braking = lever[detail::kThrottle] < kLeverFull / 20 && ias > 0 ? kBrakingKnotsPerSecond : 0;
    const double drag = (ias > 0 || thrust > 0.25 ? 0.25 : 0) + 0.00035 * ias * ias + braking;
    ias = std::max(0.0, ias + (thrust - drag) * dt);
    if (thrust <= 0.25 && ias < 0.5) ias = 0;
    vs = bank = turn_rate = 0;
    pitch = follow(pitch, 0, 1, dt);
    if (target_altitude > flight.elevation + 50 && ias >= 60) on_ground = false;  // rotate and lift off
  } else {
    // Climb or descent toward the target altitude, as the power allows and
    // never slower than 1.3 times the stall speed.
    const double v_stall = stall_speed();
    double vs_command = clamp((target_altitude - altitude) * 2, -climb_rate, climb_rate);
    vs_command = std::min(vs_command, 1400 * power - 350);
    if (ias < 1.3 * v_stall) vs_command = std::min(vs_command, (ias - 1.3 * v_stall) * 40);
    vs = follow(vs, vs_command, 2, dt);
    // The speed the power holds, less what climbing, flaps and gear cost.
    const double v_target = 45 + 100 * power - vs / 30 - 12 * flap_fraction - 6 * gear_fraction;
    ias = follow(ias, std::max(v_target, 0.0), 12, dt);
    altitude += vs / 60 * dt;
    if (altitude <= flight.elevation && vs < 0) {  // touch down
      altitude = flight.elevation;
      on_ground = true;
      vs = 0;
    }

    // Bank toward the heading wanted, at most 20 degrees, rolling 8 degrees a second.
    const double bank_command = clamp(turn_between(heading, target_heading) * 2, -20, 20);
    bank = bank + clamp(bank_command - bank, -8 * dt, 8 * dt);
    turn_rate = 1091 * std::tan(bank * kRadians) / std::max(tas(), 40.0);
    heading = fold360(heading + turn_rate * dt);

    const double gamma = std::atan2(vs * kFeet / 60, std::max(tas(), 1.0) * kKnots) * kDegrees;
    const double alpha = 14 * std::pow(v_stall / std::max(ias, 20.0), 2) - 1;
    pitch = follow(pitch, alpha + gamma, 1, dt);
    aileron = clamp((bank_command - bank) * 0.015, -0.3, 0.3);
    elevator = clamp(0.015 * (alpha - 3) + 0.05 * (alpha + gamma - pitch), -0.35, 0.35);
  }
  if (on_ground) aileron = elevator = 0;
  rudder = trim[detail::kRudderTrim];

  // Load factor: the turn's, and the pull of a changing climb.
  const double dvs = dt > 0 ? (vs - vs_before) / dt : 0;  // feet per minute per second
  load = on_ground ? 1 : 1 / std::cos(bank * kRadians) + dvs * kFeet / 60 / 9.81;
  // The ball: the propeller's pull to the left shows it to the right at high
  // power and low speed; rudder trim to the right brings it back.
  ball = on_ground
             ? 0
             : clamp(28 * power * std::pow(65 / std::max(ias, 40.0), 2) - 150 * trim[detail::kRudderTrim], -100, 100);

  // Along the ground: no wind, so the track is the heading.
  const double speed = tas() * kKnots;
  north += speed * std::cos(heading * kRadians) * dt;
  east += speed * std::sin(heading * kRadians) * dt / (kMetresPerDegreeLongitude * std::cos(latitude() * kRadians));
  if (east >= 180) east -= 360;
  if (east < -180) east += 360;
}

// ---------------------------------------------------------------- GPS ----

// A map click writes its plan into the request record: the aircraft takes it.
void Aircraft::Impl::take_request() {
  if (request.request_code != frame::kGpsRequestAppend) return;
  const uint32_t count = std::min<uint32_t>(request.waypoint_count, kPlanCapacity);
  if (request.waypoints == request_plan)
    for (uint32_t i = 0; i < count; ++i) plan[i] = request_plan[i];
  const uint32_t before = gps.waypoint_count;
  gps.waypoint_count = count;
  if (gps.active_waypoint >= count) gps.active_waypoint = count ? count - 1 : 0;
  if (plan_done && count > before && gps.active_waypoint + 1 < count) {
    ++gps.active_waypoint;
    plan_done = false;
  }
  request.request_code = 0;
  write_gps();
}

void Aircraft::Impl::write_gps() {
  gps.aircraft = {fixed(north), longitude_fixed(east), fixed(altitude * kFeet)};
  gps.ground_speed = tas() * kKnots;
  gps.heading = heading * kRadians;
  gps.track = heading * kRadians;
  gps.distance = 0;
  if (gps.waypoint_count > 0 && !plan_done) {
    const frame::Waypoint& w = plan[gps.active_waypoint];
    const auto [lat, lon] = Aircraft::degrees(w.position);
    double dn, de;
    offset_to(lat, lon, dn, de);
    gps.distance = std::hypot(dn, de);
    if (gps.distance < kWaypointReached && !on_ground) {
      if (gps.active_waypoint + 1 < gps.waypoint_count)
        ++gps.active_waypoint;
      else
        plan_done = true;
    }
  }
  gps.flight_plan_active = gps.waypoint_count > 0 && !plan_done ? 1 : 0;
}

// ------------------------------------------------------------ the step ----

void Aircraft::Impl::step() {
  while (next_input < flight.inputs.size() && flight.inputs[next_input].time <= time()) {
    const FlightInput& in = flight.inputs[next_input++];
    switch (in.kind) {
      case FlightInput::Kind::key: key(in.id, in.value); break;
      case FlightInput::Kind::set: apply_setting(in.id, in.number); break;
      case FlightInput::Kind::heading:
        target_heading = in.number;
        follow_plan = false;
        break;
      case FlightInput::Kind::altitude:
        target_altitude = in.number;
        climb_rate = in.rate;
        break;
      case FlightInput::Kind::plan: follow_plan = true; break;
      case FlightInput::Kind::fail: failed_by_hand.insert(in.id); break;
      case FlightInput::Kind::repair: failed_by_hand.erase(in.id); break;
    }
  }
  const double dt = kStepSeconds;
  step_engine(dt);
  step_systems(dt);
  step_flight(dt);
  ++steps;
  take_request();
  write_gps();
  report_failures();
  record_state();
}

void Aircraft::Impl::report_failures() {
  failures = failed_by_hand;
  if (!bus) failures.insert({kFailureElectrical, kFailureAvionics});
  if (!avionics) failures.insert(kFailureAvionics);
}

// ---------------------------------------------------------- the values ----

double Aircraft::Impl::raw(uint32_t token) const {
  double tod = std::fmod(flight.clock + clock_offset + time(), 86400.0);  // seconds into the day
  if (tod < 0) tod += 86400;
  switch (token) {
    case 1: return time() * kTicksPerSecond;
    case 3: return std::fmod(std::floor(tod / 3600), 12);
    case 4: return std::fmod(std::floor(tod / 60), 60);
    case 5: return std::fmod(std::floor(tod), 60);
    case 16: return bcd(adf_tenths / 10 % 1000, 3);
    case 18: return (adf_tenths / 10000) << 8 | (adf_tenths % 10);
    case 23: return bcd(com_khz / 10 - 10000, 4);
    case 38: return transponder;
    case 39: {
      for (const auto& b : flight.beacons)
        if (avionics && !failed_by_hand.count(5) && std::fabs(b.frequency * 10 - adf_tenths) < 0.5) {
          double dn, de;
          offset_to(b.latitude, b.longitude, dn, de);
          return fold360(std::atan2(de, dn) * kDegrees - heading);
        }
      return 90;  // no signal: the needle parks across
    }
    case 67: return bus && !on_ground && ias < stall_speed() + 5 ? 1 : 0;
    case 69: return ball;
    case 70: return clamp(turn_rate * kRateUnitsPerDegree, -2000, 2000);
    case 74: return altitude + (barometric - flight.sea_level_pressure) * 1000;
    case 76: return barometric;
    case 78: return pitch;
    case 80: return bank;
    case 83: return fold360(heading - flight.variation);
    case 128: return lever[detail::kThrottle];
    case 129: return lever[detail::kPropeller];
    case 130: return lever[detail::kMixture];
    case 132: return magneto;
    case 307: return fuel_selector;
    case 329: return flaps;
    case 331: return gear_down ? 1 : 0;
    case 332: return gear[0];
    case 333: return gear[1];
    case 334: return gear[2];
    case 350: return oat() / 256;
    case 351: return load * kLoadUnitsPerG;
    case 382: return bus && !generating ? 1 : 0;
    case 386: return fuel[0] + fuel[1];
    case 413: return egt + kRankine;
    case 607: return (flight.hour_meter * 3600) + engine_seconds;
    case 782: return elevator;
    case 783: return trim[detail::kElevatorTrim];
    case 784: return aileron;
    case 785: return trim[detail::kAileronTrim];
    case 786: return rudder;
    case 787: return trim[detail::kRudderTrim];
    default: return sw(token);
  }
}

Value Aircraft::Impl::value(uint32_t token) const {
  const Variable* v = find_variable(token);
  if (!v) return 0.0;
  auto pin = pins.find(token);
  double x = pin != pins.end() ? pin->second : raw(token);
  // Never outside the catalogue's row, whatever the aircraft or a hand did:
  // an altimeter set far from the sea-level pressure reads no lower than
  // its scale, a pinned value no further than the simulator would go.
  x = clamp(std::isfinite(x) ? x : v->rest, v->minimum, v->maximum);
  if (v->delivery == Delivery::integer) return static_cast<int32_t>(std::trunc(x));
  return x;
}

void Aircraft::Impl::record_state() {
  state.time = time();
  state.on_ground = on_ground;
  state.airspeed = ias;
  state.true_airspeed = tas();
  state.altitude = altitude;
  state.vertical_speed = vs;
  state.heading = heading;
  state.pitch = pitch;
  state.bank = bank;
  state.turn_rate = turn_rate;
  state.load_factor = load;
  state.rpm = rpm;
  state.egt = egt;
  state.fuel_flow = fuel_flow;
  state.fuel_left = fuel[0];
  state.fuel_right = fuel[1];
  state.engine_running = running;
  state.starter_engaged = magneto == 4 && bus && !running;
  state.bus_powered = bus;
  state.avionics_powered = avionics;
  state.flaps = flaps;
  for (int i = 0; i < 3; ++i) state.gear[i] = gear[i];
  state.latitude = latitude();
  state.longitude = east;
  state.oat = oat();
}

// ============================================================ Aircraft ====

Aircraft::Aircraft(const Flight& flight) : impl_(std::make_unique<Impl>()) { impl_->reset(flight); }

Aircraft::~Aircraft() = default;

void Aircraft::restart() {
  const Flight flight = impl_->flight;
  impl_->reset(flight);
}

void Aircraft::start(const Flight& flight) {
  const Flight f = flight;  // flight may be this aircraft's own
  *impl_ = Impl();
  impl_->reset(f);
  paused = false;
  time_rate = 1.0;
}

const Flight& Aircraft::flight() const { return impl_->flight; }

bool Aircraft::key_event(uint32_t id, int32_t value) { return impl_->key(id, value); }

void Aircraft::advance(double seconds) {
  impl_->take_request();
  if (paused || !(seconds > 0) || !(time_rate > 0) || !std::isfinite(seconds * time_rate)) return;
  impl_->carry += seconds * time_rate;
  // A huge request is cut at a day, so that a slip of the hand cannot hang the host.
  impl_->carry = std::min(impl_->carry, 86400.0);
  // A hair of slack, so that eighteen eighteenths of a second at four times
  // the rate make four seconds and not a step less.
  while (impl_->carry >= kStepSeconds - 1e-9) {
    impl_->carry -= kStepSeconds;
    impl_->step();
  }
}

double Aircraft::time() const { return impl_->time(); }

Value Aircraft::value(uint32_t token) const { return impl_->value(token); }

void Aircraft::set(uint32_t token, Value v) {
  if (!find_variable(token)) throw Error("no variable " + std::to_string(token) + " in the catalogue");
  const double x = std::holds_alternative<double>(v) ? std::get<double>(v) : std::get<int32_t>(v);
  impl_->pins.erase(token);
  impl_->apply_setting(token, x);
  impl_->step_systems(0);
  impl_->report_failures();
  impl_->record_state();
}

void Aircraft::release(uint32_t token) { impl_->pins.erase(token); }
bool Aircraft::pinned(uint32_t token) const { return impl_->pins.count(token) > 0; }

const std::set<uint32_t>& Aircraft::failures() const { return impl_->failures; }
const std::set<uint32_t>& Aircraft::failures_set() const { return impl_->failed_by_hand; }

void Aircraft::set_failure(uint32_t key, bool on) {
  if (!find_failure(key)) throw Error("no failure key " + std::to_string(key) + " in the catalogue");
  if (on)
    impl_->failed_by_hand.insert(key);
  else
    impl_->failed_by_hand.erase(key);
  impl_->step_systems(0);
  impl_->report_failures();
  impl_->record_state();
}

frame::GpsRecord* Aircraft::gps_data() { return &impl_->gps; }
frame::GpsRecord* Aircraft::gps_request() { return &impl_->request; }

Aircraft::Degrees Aircraft::degrees(const frame::GeoPosition& position) {
  return {static_cast<double>(position.latitude) * 0x1p-32 / kMetresPerDegreeLatitude,
          static_cast<double>(position.longitude) * 0x1p-64 * 360};
}

const std::vector<Aircraft::LoggedEvent>& Aircraft::event_log() const { return impl_->log; }

const State& Aircraft::state() const { return impl_->state; }

}  // namespace sim
