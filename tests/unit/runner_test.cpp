// RunnerSession: a module's gauges in a child process, driven through the
// wire form; a runner that fails in any way stops its own session only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <tuple>

#include "session/runner_session.h"
#include "session/start.h"
#include "session/wire.h"
#include "tests/unit/same_description.h"

namespace {

using namespace session;

// ---- RunnerSession over the fake runner ----

RunnerProgram fake(const std::string& mode, double answer = 2) {
  // argv[0] is the program to execute and argv[1] tells the fake how to behave. The tests that
  // need another program overwrite argv[0] and leave the rest as it stands here.
  RunnerProgram p;
  p.argv = {PANEL_FAKE_RUNNER, mode};
  p.module_path = "fake.so";
  p.module_name = "fake";
  // The session gives this path back as module().path, while the message of a refused module
  // quotes module_path, so the two are set to different texts to tell them apart.
  p.shown_path = "/modules/fake.so";
  // In seconds: a call that stays unanswered this long ends the session, and the figure appears in
  // the reason, as "in 0.3 s".
  p.deadlines.answer = answer;
  return p;
}

// Variable 1 is a double that comes back as the angle of element 0, variable 2 an integer that
// comes back as the state of element 1. Variable 3 is left out, which is what makes the fake's
// read of it an unlisted one.
SimulatorState state_with(double needle, int32_t icon) {
  SimulatorState s;
  s.variables = {{1, needle}, {2, icon}};
  return s;
}

TEST(RunnerSession, DrivesTheGaugesOfItsRunner) {
  RunnerSession s(fake("serve"));
  // The streamed reason is evaluated only when the assertion fails, that is, when stopped() does
  // hold a value to dereference.
  ASSERT_FALSE(s.stopped()) << s.stopped()->reason;
  EXPECT_EQ(s.module().name, "fake");
  EXPECT_EQ(s.module().path, "/modules/fake.so");
  ASSERT_EQ(s.module().gauges.size(), 1u);
  EXPECT_EQ(s.module().gauges[0].name, "Dial");
  // A name the module lacks throws to the caller and leaves the session running: the calls below
  // still reach the same runner.
  EXPECT_THROW(s.open("Dail", "x", 1, 1), host::Error);

  // The same gauge opened twice under two instance names gives two independent handles. a is
  // opened before b, and the list of changed gauges further down is expected in that order.
  const uint32_t a = s.open("Dial", "Dial", 1, 1), b = s.open("Dial", "Dial#2", 2, 2);
  EXPECT_EQ(s.description(b).gauge.name, "Dial");
  EXPECT_EQ(s.description(b).scale_x, 2.0f);
  ASSERT_EQ(s.description(a).bitmaps.size(), 1u);
  // The last byte of the bitmap is the one checked, since a picture cut short on its way through
  // the pipe would lose its end first.
  EXPECT_EQ(s.description(a).bitmaps[0].pixels.back(), 8u);

  EXPECT_NE(s.description(a).serial, s.description(b).serial);
  EXPECT_EQ(s.description(b).instance, "Dial#2");

  // One Update serves several calls below, so update() has to replace what the call before left in
  // it, not add to it.
  Session::Update u;
  SimulatorState state = state_with(45, 1);
  // The failure key travels out and back: 12 goes in with the state and must return as the value
  // of the one event sent.
  state.failures = {12};
  frame::GpsRecord record{};
  // The record is zeroed first and then given the smallest size the layout allows, so it is a
  // well-formed record with no position or speed in it.
  record.size = frame::kGpsRecordMinimumSize;
  state.gps_data = record;
  s.update(state, u);
  EXPECT_EQ(u.changed, (std::vector<uint32_t>{a, b}));
  EXPECT_EQ(u.unlisted_reads, std::vector<uint32_t>{3});
  EXPECT_TRUE(s.frame(a).changed);
  EXPECT_EQ(s.frame(a).elements[0].angle, 45);
  EXPECT_EQ(s.frame(b).elements[1].state, 1);
  EXPECT_EQ(s.frame(a).elements[2].text, "n=0");
  ASSERT_EQ(u.sent.events.size(), 1u);
  EXPECT_EQ(u.sent.events[0].value, 12);
  ASSERT_TRUE(u.sent.gps_request);
  EXPECT_EQ(u.sent.gps_request->record.request_code, frame::kGpsRequestAppend);

  // This state has the same two variables but neither the failure nor the GPS record. No gauge may
  // be reported as changed, yet the frame must still hold its elements from the update before.
  s.update(state_with(45, 1), u);  // nothing moved
  EXPECT_TRUE(u.changed.empty());
  EXPECT_TRUE(u.unlisted_reads.empty());  // told once
  EXPECT_FALSE(s.frame(a).changed);
  EXPECT_EQ(s.frame(a).elements[0].angle, 45);  // the displays still all there

  s.paint_surfaces(a, 2);
  ASSERT_EQ(s.frame(a).surfaces.size(), 1u);
  EXPECT_EQ(s.frame(a).surfaces[0].width, 8);
  EXPECT_EQ(s.frame(a).surfaces[0].generation, 1u);
  // 32 pixels at a width of 8 make 4 rows, all of one colour. The low byte is 01 in this first
  // picture and 02 in the next, so a stale picture can be told from a new one.
  EXPECT_EQ(s.frame(a).surfaces[0].pixels, std::vector<uint32_t>(32, 0x00FF8001u));
  s.paint_surfaces(a, 2);  // the same picture: kept, not sent again
  EXPECT_EQ(s.frame(a).surfaces[0].pixels, std::vector<uint32_t>(32, 0x00FF8001u));
  // The third paint brings a new picture. The generation goes from 1 to 2 over three paints, so it
  // counts the pictures that differ, not the calls.
  s.paint_surfaces(a, 2);
  EXPECT_EQ(s.frame(a).surfaces[0].generation, 2u);
  EXPECT_EQ(s.frame(a).surfaces[0].pixels, std::vector<uint32_t>(32, 0x00FF8002u));

  // The x of the press, 3, comes back as the event's value, which shows that the coordinates
  // reached the runner. What the press caused is returned in the result itself and not held back
  // for the next update.
  const PointerResult p = s.pointer(b, Pointer::press, 3, 1);
  EXPECT_TRUE(p.taken);
  ASSERT_EQ(p.sent.events.size(), 1u);
  EXPECT_EQ(p.sent.events[0].id, 65600u);
  EXPECT_EQ(p.sent.events[0].value, 3);
  EXPECT_EQ(p.sent.window_toggles, std::vector<uint32_t>{1003});

  // After the close only b may be listed as changed, though the needle's move from 45 to 90 would
  // have changed both gauges.
  s.close(a);
  s.update(state_with(90, 0), u);
  EXPECT_EQ(u.changed, std::vector<uint32_t>{b});
  EXPECT_EQ(s.frame(b).elements[0].angle, 90);
  EXPECT_FALSE(s.stopped());
}

// Every way a runner can fail, and what its session says; a sound session
// beside it flies on.
TEST(RunnerSession, ARunnerHoldsNoDescriptorOfOursButItsPipes) {
  // One left open across exec on purpose, as a library's socket may be.
  const int ours = ::open("/dev/null", O_RDONLY);
  // 0, 1 and 2 are the numbers the runner is expected to hold, so a descriptor of ours among them
  // could not be noticed in its list. It has to be 3 or higher, and open before the session starts
  // its child.
  ASSERT_GE(ours, 3);
  RunnerSession s(fake("serve"));
  ASSERT_FALSE(s.stopped()) << s.stopped()->reason;
  std::vector<std::string> held;
  // Linux lists a process's open descriptors as entries named by number in /proc/PID/fd, so the
  // child can be inspected from outside without its help.
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(s.pid()) + "/fd"))
    held.push_back(e.path().filename().string());
  // A directory is read in no set order, so the names are sorted before they are compared with a
  // fixed list.
  std::sort(held.begin(), held.end());
  ::close(ours);
  EXPECT_EQ(held, (std::vector<std::string>{"0", "1", "2"}));
}

TEST(RunnerSession, ContainsEveryFaultOfItsRunner) {
  struct Row {
    const char* mode;
    const char* reason;
  };
  // Each mode starts properly and goes wrong at the first update. The limit of 1 in the garbage
  // row is the one gauge opened. The oversized row announces 1073741824 bytes, four times the
  // 268435456 allowed, and is refused for the announced length.
  const Row rows[] = {
      {"crash", "the runner of fake was killed by signal 11 (SIGSEGV) during update"},
      {"hang", "the runner of fake gave no answer during update in 0.3 s (killed)"},
      {"garbage", "the runner of fake sent a damaged updated answer during update: 4294967295 frames, more than 1"},
      {"oversized", "the runner of fake sent a message of 1073741824 bytes (type 0x85), more than the 268435456"},
      {"short", "the runner of fake gave no answer during update in 0.3 s (killed)"},
      {"exit", "the runner of fake exited with status 3 during update"},
      {"wrong", "the runner of fake answered closed (type 132) during update (killed)"},
  };
  // This session lives through all the rows and is updated after each failure, so damage that
  // leaked from one runner to another would show up here.
  RunnerSession sound(fake("serve"));
  const uint32_t sound_gauge = sound.open("Dial", "Dial", 1, 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    // The short deadline bounds the rows that wait for an answer that does not come, and it is the
    // 0.3 s in their reasons. A change here has to be made in the rows too.
    RunnerSession s(fake(row.mode, 0.3));
    ASSERT_FALSE(s.stopped());
    const uint32_t g = s.open("Dial", "Dial", 1, 1);
    // Kept before the update, because pid() is 0 once the session has stopped and the old number
    // is needed to look for the process.
    const pid_t child = s.pid();
    Session::Update u;
    s.update(state_with(10, 1), u);
    ASSERT_TRUE(s.stopped());
    EXPECT_EQ(s.stopped()->module, "fake");
    // A search and not a comparison, as a row may give only the beginning of the reason, which the
    // oversized one does.
    EXPECT_NE(s.stopped()->reason.find(row.reason), std::string::npos) << s.stopped()->reason;
    EXPECT_EQ(s.pid(), 0);
    // Signal 0 delivers nothing and only asks whether the process exists. A dead child that nobody
    // has waited for still counts as existing, so a failure here proves that the session collected
    // it.
    EXPECT_NE(::kill(child, 0), 0);  // gone, and reaped
    // Its gauges stay as they last stood, and every later call is answered.
    EXPECT_TRUE(u.changed.empty());
    EXPECT_FALSE(s.frame(g).changed);
    // The frame has its three elements from the opening on, before any update has succeeded. Their
    // values are marked as not known.
    EXPECT_EQ(s.frame(g).elements.size(), 3u);
    EXPECT_EQ(s.frame(g).elements[0].known, false);  // nothing it sent in the damaged answer was taken
    s.update(state_with(20, 1), u);
    EXPECT_FALSE(s.pointer(g, Pointer::press, 1, 1).taken);
    s.paint_surfaces(g, 1);
    // A gauge can be opened even after the stop: its description comes from what the session
    // learnt at the start, but its frame has no elements, as no runner is left to give them.
    const uint32_t late = s.open("Dial", "Dial#2", 1, 1);
    EXPECT_EQ(s.description(late).gauge.name, "Dial");
    EXPECT_TRUE(s.frame(late).elements.empty());
    s.close(g);

    sound.update(state_with(30, 0), u);
    ASSERT_FALSE(sound.stopped());
    EXPECT_EQ(sound.frame(sound_gauge).elements[0].angle, 30);
  }
}

// Several sessions updated at once: each gets what its own update() would
// have given, and a runner that fails among them stops only itself.
TEST(RunnerSession, SessionsUpdatedAtOnce) {
  // Declared before the session that uses it through a pointer, so that it is destroyed after that
  // session.
  host::Host h;
  StartOptions beside;
  beside.host = &h;
  beside.module_path = {PANEL_MODULE_DIR};
  const std::unique_ptr<Session> here = start("Kavrel0", beside);
  RunnerSession a(fake("serve")), b(fake("crash")), c(fake("serve"));
  const uint32_t gear = here->open("GearPos", "GearPos", 1, 1);
  const uint32_t da = a.open("Dial", "Dial", 1, 1), db = b.open("Dial", "Dial", 1, 1),
                 dc = c.open("Dial", "Dial", 1, 1);
  // The order here fixes the places in the results: out[0] belongs to a, out[1] to the session in
  // process, out[2] to b, which crashes, and out[3] to c.
  std::vector<Session*> all = {&a, here.get(), &b, &c};
  std::vector<Session::Update> out;
  // The results start as an empty vector and must come back with one entry per session, the failed
  // one included, so that the places still match.
  update_all(all, state_with(33, 1), out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].changed, std::vector<uint32_t>{da});
  EXPECT_EQ(a.frame(da).elements[0].angle, 33);
  EXPECT_EQ(c.frame(dc).elements[0].angle, 33);
  EXPECT_TRUE(here->frame(gear).elements.front().known);
  ASSERT_TRUE(b.stopped());
  EXPECT_EQ(b.stopped()->reason, "the runner of fake was killed by signal 11 (SIGSEGV) during update");
  EXPECT_TRUE(out[2].changed.empty());
  EXPECT_FALSE(b.frame(db).elements[0].known);
  // The stopped session stays in the list for a second round. It must not hold up or displace the
  // others, which have to move on from 33 to 34.
  update_all(all, state_with(34, 1), out);
  EXPECT_FALSE(a.stopped());
  EXPECT_EQ(a.frame(da).elements[0].angle, 34);
  EXPECT_EQ(c.frame(dc).elements[0].angle, 34);
}

// Two kinds of failure are kept apart here: a runner that cannot be talked to gives a session that
// is stopped from the start, while a module that a working runner refuses makes the constructor
// throw.
TEST(RunnerSession, ARunnerThatFailsToStart) {
  struct Row {
    RunnerProgram program;
    std::string reason;
  };
  RunnerProgram missing = fake("serve");
  // Only the program is replaced, so the module's name in the reason stays fake while the path
  // that could not be started is quoted in full.
  missing.argv[0] = "/no/such/runner";
  const Row rows[] = {
      {missing, "the runner of fake cannot start /no/such/runner: No such file or directory"},
      {fake("misnamed"),
       "the runner of fake sent a damaged answer while starting: a module named other for the file of fake"},
      {fake("version"), "the runner of fake speaks version " + std::to_string(kVersion + 1) +
                            " of the runner's protocol, not " + std::to_string(kVersion)},
  };
  for (const Row& row : rows) {
    RunnerSession s(row.program);
    ASSERT_TRUE(s.stopped());
    EXPECT_EQ(s.stopped()->reason, row.reason);
    // The name comes from the program description passed in, so it is known even when the runner
    // has told nothing. The gauges are known only from the runner, hence the empty list.
    EXPECT_EQ(s.module().name, "fake");
    EXPECT_TRUE(s.module().gauges.empty());
  }
  // A module the runner refuses is refused as a host refuses it.
  try {
    RunnerSession s(fake("refuse"));
    // Reached only if the constructor did not throw. Without it the test would pass when the
    // refusal goes missing.
    ADD_FAILURE() << "not refused";
  } catch (const host::Error& e) {
    EXPECT_STREQ(e.what(), "cannot load module fake.so: refused by the fake runner");
  }
}

}  // namespace

// ---- panelhost runner, through start() ----

StartOptions isolated(host::Host* h = nullptr) {
  // Without a host the options are meant for a module in a runner. Tests that want the module in
  // process pass a host and then switch isolate off.
  StartOptions o;
  o.host = h;
  o.isolate = true;
  o.runner = PANEL_PANELHOST;
  // The fixture directory is searched as well, so that the faulty fixture can be started by its
  // bare name.
  o.module_path = {PANEL_MODULE_DIR, PANEL_FIXTURE_DIR};
  return o;
}

// A module in a runner shows what it shows in process: the same
// description, the same frames from the same states, the same key events,
// the same flight map pixels.
TEST(RunnerSession, AModuleInARunnerShowsWhatItShowsInProcess) {
  host::Host h;
  StartOptions in_process = isolated(&h);
  in_process.isolate = false;
  const std::unique_ptr<Session> here = start("Gauge_Kavrel", in_process);
  const std::unique_ptr<Session> there = start("Gauge_Kavrel", isolated());
  // Both casts guard the whole comparison: if the two sessions ran in the same way, everything
  // below would agree and prove nothing.
  ASSERT_NE(dynamic_cast<RunnerSession*>(there.get()), nullptr);
  ASSERT_EQ(dynamic_cast<RunnerSession*>(here.get()), nullptr);
  ASSERT_FALSE(there->stopped());
  EXPECT_EQ(there->module().name, here->module().name);
  ASSERT_EQ(there->module().gauges.size(), here->module().gauges.size());
  // Pairs of one gauge's handle in process and its handle in the runner. The two sessions number
  // their gauges on their own, so handles are not compared with each other.
  std::vector<std::pair<uint32_t, uint32_t>> handles;
  for (const ModuleInfo::Gauge& g : here->module().gauges)
    handles.emplace_back(here->open(g.name, g.name, 1, 1), there->open(g.name, g.name, 1, 1));
  for (const auto& [a, b] : handles)
    EXPECT_TRUE(same(here->description(a), there->description(b))) << here->description(a).gauge.name;

  frame::GpsRecord gps{};
  gps.size = frame::kGpsRecordMinimumSize;
  gps.ground_speed = 60;
  gps.track = 1;
  for (int step = 0; step < 3; ++step) {
    SimulatorState s;
    // Tokens 1 to 119 each get a value of their own that moves with every step: token 10 is 10 at
    // step 0, 17.5 at step 1 and 25 at step 2.
    for (uint32_t token = 1; token < 120; ++token) s.variables.push_back({token, step * 7.5 + token});
    // Token 9 is now in the list twice, first as a double and then as an integer. Both sessions
    // must settle the duplicate in the same way, and the integer type has to survive the pipe.
    s.variables.push_back({9, int32_t{step}});
    // The failure is there at step 1 only, so the steps cover its coming and its going.
    s.failures = step == 1 ? std::vector<uint32_t>{7} : std::vector<uint32_t>{};
    s.gps_data = gps;
    Session::Update u1, u2;
    here->update(s, u1);
    there->update(s, u2);
    ASSERT_FALSE(there->stopped()) << there->stopped()->reason;
    EXPECT_EQ(u2.sent.events, u1.sent.events);
    // Only the number of changed gauges is compared, because the lists hold handles that belong to
    // different sessions.
    EXPECT_EQ(u2.changed.size(), u1.changed.size());
    EXPECT_EQ(u2.unlisted_reads, u1.unlisted_reads);
    for (const auto& [a, b] : handles) {
      // Both sides are painted at each step with the same scale. A paint skipped on one side could
      // leave its generation behind the other's.
      here->paint_surfaces(a, 1.5);
      there->paint_surfaces(b, 1.5);
      const GaugeFrame &f1 = here->frame(a), &f2 = there->frame(b);
      EXPECT_EQ(f2.elements, f1.elements) << here->description(a).gauge.name << " at step " << step;
      // The sizes must agree before the loop below indexes both lists with one counter.
      ASSERT_EQ(f2.surfaces.size(), f1.surfaces.size());
      for (size_t i = 0; i < f1.surfaces.size(); ++i) {
        EXPECT_EQ(f2.surfaces[i].generation, f1.surfaces[i].generation);
        EXPECT_EQ(f2.surfaces[i].pixels, f1.surfaces[i].pixels);
      }
    }
  }
  // A pointer event on the altimeter toggles its window in both.
  for (const auto& [a, b] : handles) {
    if (here->description(a).gauge.name != "Altimetro") continue;
    const PointerResult p1 = here->pointer(a, Pointer::press, 150, 150);
    const PointerResult p2 = there->pointer(b, Pointer::press, 150, 150);
    EXPECT_EQ(p2.taken, p1.taken);
    EXPECT_EQ(p2.sent.window_toggles, p1.sent.window_toggles);
    EXPECT_EQ(p2.sent.events, p1.sent.events);
  }
}

// A module that crashes or hangs in its update stops its own session; the
// module in process beside it flies on, and a fresh start of the module is a
// fresh runner.
TEST(RunnerSession, AModuleThatCrashesOrHangsStopsOnlyItsSession) {
  struct Row {
    const char* name;
    double token_7;
    std::string reason;
  };
  // The value given to variable 7 picks the fault: 1 crashes the module and 2 makes it hang. The
  // 0.5 s in the second reason is the answer time set in the loop.
  const Row rows[] = {
      {"crash", 1, "the runner of fixture_faulty was killed by signal 11 (SIGSEGV) during update"},
      {"hang", 2, "the runner of fixture_faulty gave no answer during update in 0.5 s (killed)"},
  };
  host::Host h;
  StartOptions beside = isolated(&h);
  beside.isolate = false;
  const std::unique_ptr<Session> sound = start("Kavrel0", beside);
  const uint32_t gear = sound->open("GearPos", "GearPos", 1, 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartOptions o = isolated();
    o.answer_seconds = 0.5;
    std::unique_ptr<Session> faulty = start("fixture_faulty", o);
    ASSERT_FALSE(faulty->stopped()) << faulty->stopped()->reason;
    const uint32_t lamp = faulty->open("Lamp", "Lamp", 1, 1);
    Session::Update u;
    SimulatorState s;
    // A first update with 0 does no harm and gives the lamp a known state of -1. That is the value
    // the frame must still show after the failing update.
    s.variables = {{7, 0.0}};
    faulty->update(s, u);
    ASSERT_FALSE(faulty->stopped());
    EXPECT_EQ(faulty->frame(lamp).elements[1].state, -1);
    s.variables = {{7, row.token_7}};
    faulty->update(s, u);
    ASSERT_TRUE(faulty->stopped());
    EXPECT_EQ(faulty->stopped()->module, "fixture_faulty");
    EXPECT_EQ(faulty->stopped()->reason, row.reason);
    EXPECT_EQ(faulty->frame(lamp).elements[1].state, -1);  // as it last stood

    sound->update(s, u);
    EXPECT_TRUE(sound->frame(gear).elements.front().known);

    // Started again: a fresh runner, flying.
    faulty = start("fixture_faulty", o);
    // The assignment made the new session before it let the stopped one go. The new one must not
    // inherit the stop, though it runs the same module with the same options.
    ASSERT_FALSE(faulty->stopped());
    faulty->open("Lamp", "Lamp", 1, 1);
    s.variables = {{7, 0.0}};
    faulty->update(s, u);
    EXPECT_FALSE(faulty->stopped());
  }
}

// What start() runs a module in, by its file.
TEST(RunnerSession, StartPlacesEachModuleByItsFile) {
  // The second argument asks for isolation: it moves the same file from "in process" to "runner".
  // An empty answer means that the file can be placed nowhere, as for a text file.
  EXPECT_EQ(placement(PANEL_MODULE_DIR "/Kavrel0.so", false), "in process");
  EXPECT_EQ(placement(PANEL_MODULE_DIR "/Kavrel0.so", true), "runner");
  EXPECT_EQ(placement(PANEL_SOURCE_DIR "/README.md", false), "");
  // Windows modules by their PE header's machine.
  const std::string dir = std::string(PANEL_FIXTURE_DIR) + "/pe";
  std::filesystem::create_directories(dir);
  for (const auto& [name, machine, expected] :
       {std::tuple{"a32.dll", 0x14C, "wine 32"}, {"a64.dll", 0x8664, "wine 64"}, {"arm.dll", 0xAA64, ""}}) {
    // A file of 256 zero bytes with just the fields a reader needs to find the machine. It could
    // not be loaded, so these files test the placing alone.
    std::vector<uint8_t> pe(0x100);
    // The four bytes at 0x3C give the offset of the PE header. Setting the first of them to 0x80
    // is enough, as they are little-endian and the others are zero.
    pe[0] = 'M', pe[1] = 'Z', pe[0x3C] = 0x80;
    std::memcpy(&pe[0x80], "PE\0\0", 4);
    // The machine follows the signature as two bytes, low one first: 0x8664 becomes 0x64 at 0x84
    // and 0x86 at 0x85.
    pe[0x84] = static_cast<uint8_t>(machine), pe[0x85] = static_cast<uint8_t>(machine >> 8);
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk before placement() reads it.
    std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(pe.data()), pe.size());
    EXPECT_EQ(placement(dir + "/" + name, false), expected) << name;
  }
  // Without Wine, a Windows module is refused with what to install.
  StartOptions o = isolated();
  o.wine = "/no/such/wine";
  for (const auto& [name, package] : {std::pair{"a32.dll", "wine32:i386"}, {"a64.dll", "wine64"}}) {
    try {
      start(dir + "/" + name, o);
      ADD_FAILURE() << "not refused";
    } catch (const host::Error& e) {
      // The message has to name the loader that was looked for and the package that suits the
      // module's bitness, so each row expects a different package.
      EXPECT_NE(
          std::string(e.what()).find(std::string("Wine is not installed (no /no/such/wine): apt-get install wine ") +
                                     package + ", or name its loader with --wine PATH"),
          std::string::npos)
          << e.what();
    }
  }
}

// ---- Windows modules under Wine ----

// The Wine prefix of the Windows build of that bitness (the one its own
// tests run in, made by scripts/test), made here when it is not there yet.
std::string test_wine_prefix(int bits) {
  // Kept for the whole test program, so the script runs at most once per bitness however many
  // tests ask.
  static std::map<int, std::string> made;
  if (!made.count(bits)) {
    const std::string dir =
        std::string(PANEL_SOURCE_DIR) + "/build/" + (bits == 64 ? "mingw-x64" : "mingw-i686") + "/wineprefix";
    // The paths are put in single quotes for the shell, so that a space in the source directory
    // does not split them into several words.
    const std::string make =
        "'" + std::string(PANEL_SOURCE_DIR) + "/tests/wine/prefix' " + std::to_string(bits) + " '" + dir + "'";
    // A failure is remembered as an empty string and not tried again. Callers must test for empty
    // before they use the result as a path.
    made[bits] = std::system(make.c_str()) == 0 ? dir : std::string();
  }
  return made[bits];
}

// Each Windows build's module in its own host under Wine shows what the
// Linux build's shows in process.
TEST(RunnerSession, AWindowsModuleRunsUnderWineAsItRunsHere) {
  struct Row {
    const char* build;
    const char* module;
    int bits;
  };
  const Row rows[] = {{"mingw-i686", "Gauge_Kavrel", 32}, {"mingw-x64", "Gauge_Kavrel4", 64}};
  int ran = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.module);
    const std::string build = std::string(PANEL_SOURCE_DIR) + "/build/" + row.build;
    const std::string file = build + "/modules/" + row.module + ".dll";
    // A build that is not there is passed over without failing, so a machine with only one of the
    // two still tests that one. The count tells afterwards whether either row ran.
    if (!std::filesystem::exists(build + "/bin/panelhost.exe") || !std::filesystem::exists(file)) continue;
    // GTEST_SKIP returns from the whole test, so the rows after this one are not run either.
    if (test_wine_prefix(row.bits).empty()) GTEST_SKIP() << "no Wine prefix could be made";
    ++ran;
    StartOptions o = isolated();
    o.wine_prefix = test_wine_prefix(row.bits);
    // A Windows module goes to Wine even where no isolation is asked for, since it cannot be
    // loaded in this process.
    EXPECT_EQ(placement(file, false), row.bits == 64 ? "wine 64" : "wine 32");
    const std::unique_ptr<Session> there = start(file, o);
    ASSERT_FALSE(there->stopped()) << there->stopped()->reason;
    const auto* runner = dynamic_cast<RunnerSession*>(there.get());
    ASSERT_NE(runner, nullptr);
    EXPECT_EQ(runner->runner_bitness(), row.bits);
    EXPECT_EQ(there->module().bitness, row.bits);
    host::Host h;
    StartOptions local = isolated(&h);
    local.isolate = false;
    // The bare module name is looked up in the module path and finds the Linux build, while the
    // session above was given the full path of the DLL.
    const std::unique_ptr<Session> here = start(row.module, local);
    ASSERT_EQ(there->module().gauges.size(), here->module().gauges.size());
    for (const ModuleInfo::Gauge& g : here->module().gauges) {
      const uint32_t a = here->open(g.name, g.name, 1, 1), b = there->open(g.name, g.name, 1, 1);
      EXPECT_EQ(there->description(b).gauge.elements.size(), here->description(a).gauge.elements.size()) << g.name;
      EXPECT_EQ(there->description(b).bitmaps.size(), here->description(a).bitmaps.size()) << g.name;
    }
    SimulatorState s;
    for (uint32_t token = 1; token < 120; ++token) s.variables.push_back({token, 3.5 * token});
    Session::Update u1, u2;
    here->update(s, u1);
    there->update(s, u2);
    ASSERT_FALSE(there->stopped()) << there->stopped()->reason;
    EXPECT_EQ(u2.sent.events, u1.sent.events);
    for (size_t i = 0; i < here->module().gauges.size(); ++i) {
      // Each gauge was opened once, in the module's order, and handles count up from 1 in both
      // sessions, so gauge i has handle i + 1. Opening in another order above would break this.
      const auto handle = static_cast<uint32_t>(i + 1);
      // The flight map paints with the system's GDI there, with the modules'
      // layer here: the same picture's size, both painted.
      here->paint_surfaces(handle, 2);
      there->paint_surfaces(handle, 2);
      const GaugeFrame &f1 = here->frame(handle), &f2 = there->frame(handle);
      ASSERT_EQ(f2.surfaces.size(), f1.surfaces.size()) << here->module().gauges[i].name;
      for (size_t k = 0; k < f1.surfaces.size(); ++k) {
        EXPECT_EQ(f2.surfaces[k].width, f1.surfaces[k].width);
        EXPECT_EQ(f2.surfaces[k].height, f1.surfaces[k].height);
        const auto& p = f2.surfaces[k].pixels;
        // adjacent_find with not_equal_to looks for the first two neighbours that differ. It
        // returns the end when all pixels are equal, so a surface of one colour fails here.
        EXPECT_NE(std::adjacent_find(p.begin(), p.end(), std::not_equal_to<>()), p.end()) << "a blank surface";
      }
      ASSERT_EQ(f2.elements.size(), f1.elements.size());
      for (size_t e = 0; e < f1.elements.size(); ++e) {
        EXPECT_EQ(f2.elements[e].state, f1.elements[e].state) << here->module().gauges[i].name << " element " << e;
        // The angles are computed by two different builds, so they may differ in the last digits.
        // States and texts must be exactly equal.
        EXPECT_NEAR(f2.elements[e].angle, f1.elements[e].angle, 1e-9) << here->module().gauges[i].name;
        EXPECT_EQ(f2.elements[e].text, f1.elements[e].text) << here->module().gauges[i].name;
      }
    }
  }
  if (!ran) GTEST_SKIP() << "no Windows build (cmake --preset mingw-i686 && cmake --build --preset mingw-i686)";
}

// A Windows module that faults or hangs under Wine: the runner names the
// exception, or is killed at the deadline.
TEST(RunnerSession, AWindowsModuleThatFaultsUnderWineStopsOnlyItsSession) {
  const std::string file = std::string(PANEL_SOURCE_DIR) + "/build/mingw-i686/fixtures/fixture_faulty.dll";
  if (!std::filesystem::exists(file) ||
      !std::filesystem::exists(std::string(PANEL_SOURCE_DIR) + "/build/mingw-i686/bin/panelhost.exe"))
    GTEST_SKIP() << "no Windows build (cmake --preset mingw-i686 && cmake --build --preset mingw-i686)";
  if (test_wine_prefix(32).empty()) GTEST_SKIP() << "no Wine prefix could be made";
  struct Row {
    const char* name;
    double token_7;
    std::string reason;
  };
  // The same faults as in the Linux test, but the crash is reported by the runner itself, with the
  // Windows exception code, and not read from the signal that killed it. The 1 s is the answer
  // time set below.
  const Row rows[] = {
      {"crash", 1,
       "the runner of fixture_faulty stopped on exception 0xC0000005 (access violation) in the module during update"},
      {"hang", 2, "the runner of fixture_faulty gave no answer during update in 1 s (killed)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartOptions o = isolated();
    o.wine_prefix = test_wine_prefix(32);
    o.answer_seconds = 1;
    const std::unique_ptr<Session> faulty = start(file, o);
    ASSERT_FALSE(faulty->stopped()) << faulty->stopped()->reason;
    faulty->open("Lamp", "Lamp", 1, 1);
    Session::Update u;
    SimulatorState s;
    // The very first update already carries the fault, so no earlier frame exists to compare with
    // and only the reason is checked.
    s.variables = {{7, row.token_7}};
    faulty->update(s, u);
    ASSERT_TRUE(faulty->stopped());
    EXPECT_EQ(faulty->stopped()->reason, row.reason);
  }
}
