// The workbench's server on loopback, as a client meets it: the sockets'
// options, who is answered, descriptors running out, connections that never
// send a request; and the pieces of its access checks as tables.
#include "server/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "server/panel_cockpit.h"

namespace fs = std::filesystem;

namespace {

// A workbench with the newer panel and its server on a free loopback port,
// run on a thread of its own.
struct Running {
  // The caller's page_folder and port are overwritten; its other options go to the server as
  // given. Port 0 lets the system pick a free port, so several servers can run at once, and port()
  // tells which it was. Listening happens here, before the thread starts, so a client may connect
  // as soon as the constructor returns: until run() accepts it, the connection waits in the listen
  // queue.
  explicit Running(server::ServeOptions options = {}) {
    auto cockpit = server::make_panel_cockpit(fs::path(PANEL_SOURCE_DIR) / "panel/aircraft/newer/panel.cfg",
                                              PANEL_MODULE_DIR, "demo");
    workbench =
        std::make_unique<server::Workbench>(std::move(cockpit), server::WorkbenchOptions{PANEL_MODULE_DIR, "", false});
    options.page_folder = fs::path(PANEL_SOURCE_DIR) / "web";
    options.port = 0;
    server = std::make_unique<server::Server>(*workbench, std::move(options));
    server->listen();
    thread = std::thread([this] { server->run(); });
  }
  // The join must come before the members go: run() still uses the server and the workbench until
  // it returns, and destroying a thread that was not joined ends the process.
  ~Running() {
    server->stop();
    thread.join();
  }
  uint16_t port() const { return server->port(); }

  // Members are destroyed in reverse order, so the server, which was built on a reference to the
  // workbench, goes before it. Keep the workbench declared first.
  std::unique_ptr<server::Workbench> workbench;
  std::unique_ptr<server::Server> server;
  std::thread thread;
};

// Gives a connected descriptor that the caller must close, or -1, with nothing left open, if the
// socket or the connection fails.
int connect_to(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// What the server answers on fd until it has sent `until` (or closes, or
// five seconds pass).
std::string read_answer(int fd, const std::string& until = "\r\n\r\n") {
  // The marker is looked for in all that has come so far, so one split between two reads is still
  // found. Bytes that came in the same read after the marker are returned too.
  std::string got;
  char buffer[4096];
  for (int waited = 0; waited < 5000 && got.find(until) == std::string::npos;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) == 0) {
      // Time is counted only while nothing comes: fifty silent polls of 100 ms make the five
      // seconds, and a server that keeps sending is not cut off by them.
      waited += 100;
      continue;
    }
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// One request on a connection of its own, closed before returning, so table rows do not affect
// each other through a shared connection. A failed connect comes back as a text that no status
// check matches, and the test then prints it.
std::string exchange(uint16_t port, const std::string& request, const std::string& until = "\r\n\r\n") {
  const int fd = connect_to(port);
  if (fd < 0) return "no connection";
  (void)!::write(fd, request.data(), request.size());
  std::string answer = read_answer(fd, until);
  ::close(fd);
  return answer;
}

std::string get(const std::string& target, const std::string& host) {
  return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
}

std::string upgrade(const std::string& host, const std::string& origin) {
  // An empty origin leaves the header out altogether, which is a different case from sending
  // "Origin: null". The text ends with the blank line that closes the header block; the token test
  // relies on that to add one more header just before it.
  return "GET /ws HTTP/1.1\r\nHost: " + host +
         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Version: 13\r\n" +
         (origin.empty() ? "" : "Origin: " + origin + "\r\n") + "\r\n";
}

// Asks the system about the socket itself. This works for the server's descriptors because the
// server runs in the test's own process. A failed query counts as false.
bool no_delay(int fd) {
  int on = 0;
  socklen_t size = sizeof on;
  return ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size) == 0 && on != 0;
}

// Whether the server has closed fd (within five seconds).
bool closed_by_server(int fd, int ms = 5000) {
  // Silence for ms milliseconds means still open. A closed connection makes poll report it
  // readable, and the read then gives 0 for an orderly end or -1 for a reset. If data was waiting,
  // one byte of it is consumed and the answer is false.
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return false;
  char c;
  return ::read(fd, &c, 1) <= 0;
}

TEST(ServerSockets, EveryAcceptedSocketSendsWithoutWaiting) {
  // The callback holds references to m and accepted, so both are declared before r: they are then
  // destroyed after the server's thread has been joined.
  std::mutex m;
  std::vector<int> accepted;
  server::ServeOptions options;
  options.accepted = [&](int fd) {
    std::lock_guard lock(m);
    accepted.push_back(fd);
  };
  Running r(options);
  const std::string host = "127.0.0.1:" + std::to_string(r.port());
  struct Row {
    const char* name;
    std::string request, answer;
  };
  // Neither request asks for the connection to be closed, so the server's descriptor is still
  // there to be queried once the answer has come.
  const Row rows[] = {
      {"an HTTP request", "GET /app.js HTTP/1.1\r\nHost: " + host + "\r\n\r\n", "HTTP/1.1 200"},
      {"the page's WebSocket", upgrade(host, "http://" + host), "HTTP/1.1 101"},
  };
  for (const Row& row : rows) {
    const int fd = connect_to(r.port());
    ASSERT_GE(fd, 0);
    (void)!::write(fd, row.request.data(), row.request.size());
    // Searching backwards from position 0 can match only at the start, so 0 means that the answer
    // begins with this status line.
    EXPECT_EQ(read_answer(fd).rfind(row.answer, 0), 0u) << row.name;
    // The server's end of this connection, still open: the accept gave it.
    int server_fd = -1;
    {
      // The server fills the list while this thread reads it, so both take the lock. Connections
      // are made one at a time and this one has been answered, so the last entry is its server
      // end.
      std::lock_guard lock(m);
      ASSERT_FALSE(accepted.empty()) << row.name;
      server_fd = accepted.back();
    }
    EXPECT_TRUE(no_delay(server_fd)) << row.name << ": TCP_NODELAY on the server's socket";
    ::close(fd);
  }
}

// A client may send its first frames with the upgrade, before the answer.
TEST(ServerSockets, FramesSentWithTheUpgradeAreRead) {
  Running r;
  const std::string host = "127.0.0.1:" + std::to_string(r.port());
  const std::string hello = R"({"type":"hello","scale":1})";
  std::string bytes = upgrade(host, "http://" + host);
  bytes += static_cast<char>(0x81);
  // The high bit marks the frame as masked, as a client's must be, and the low seven bits hold the
  // length. The hello has 26 bytes, giving 0x9A; a text over 125 bytes would need the longer
  // length form.
  bytes += static_cast<char>(0x80 | hello.size());
  bytes += std::string(4, '\0') + hello;  // masked with 0000
  // Reading goes on past the upgrade's header until the panel message arrives, so one text holds
  // both the 101 and the reply to the hello.
  const std::string answer = exchange(r.port(), bytes, R"("type":"panel")");
  EXPECT_EQ(answer.rfind("HTTP/1.1 101", 0), 0u) << answer.substr(0, 200);
  EXPECT_NE(answer.find(R"("type":"panel")"), std::string::npos) << "the hello was answered";
}

TEST(ServerAccess, OnlyTheNamesItListensAsAndThePagesOwnOrigin) {
  Running r;
  const std::string p = std::to_string(r.port());
  struct Row {
    const char* name;
    std::string request;
    const char* status;
  };
  // A wrong Host gives 421 and a wrong or absent Origin on the socket gives 403. The last row has
  // an Origin that agrees with its own foreign Host and still gets 421: the two matching each
  // other is not enough. Names compare without regard to case, but the port must be there and be
  // the server's.
  const Row rows[] = {
      {"127.0.0.1", get("/", "127.0.0.1:" + p), "200"},
      {"localhost", get("/", "localhost:" + p), "200"},
      {"localhost in capitals", get("/", "LocalHost:" + p), "200"},
      {"[::1]", get("/", "[::1]:" + p), "200"},
      {"another name (a rebound DNS name)", get("/", "attacker.example:" + p), "421"},
      {"another port", get("/", "127.0.0.1:1"), "421"},
      {"no port", get("/", "127.0.0.1"), "421"},
      {"another loopback address", get("/", "127.0.0.2:" + p), "421"},
      {"no Host", "GET / HTTP/1.0\r\n\r\n", "421"},
      {"the socket from the page", upgrade("127.0.0.1:" + p, "http://127.0.0.1:" + p), "101"},
      {"the socket from the page as localhost", upgrade("127.0.0.1:" + p, "http://localhost:" + p), "101"},
      {"the socket without an Origin", upgrade("127.0.0.1:" + p, ""), "403"},
      {"the socket from a null origin", upgrade("127.0.0.1:" + p, "null"), "403"},
      {"the socket from a file", upgrade("127.0.0.1:" + p, "file://"), "403"},
      {"the socket from another site", upgrade("127.0.0.1:" + p, "http://attacker.example"), "403"},
      {"the socket from another port", upgrade("127.0.0.1:" + p, "http://127.0.0.1:1"), "403"},
      {"the socket from another loopback address", upgrade("127.0.0.1:" + p, "http://127.0.0.2:" + p), "403"},
      {"the socket over https", upgrade("127.0.0.1:" + p, "https://127.0.0.1:" + p), "403"},
      {"the socket with a foreign Host", upgrade("attacker.example:" + p, "http://attacker.example:" + p), "421"},
  };
  for (const Row& row : rows) {
    const std::string answer = exchange(r.port(), row.request);
    // "HTTP/1.1 " is nine characters and the status three, so the first twelve hold both.
    EXPECT_EQ(answer.substr(0, 12), std::string("HTTP/1.1 ") + row.status) << row.name << ": " << answer;
  }
}

TEST(ServerAccess, WithATokenEveryRequestCarriesIt) {
  server::ServeOptions options;
  options.token = "0123456789abcdef";
  Running r(options);
  const std::string host = "127.0.0.1:" + std::to_string(r.port());
  // Browsers do not keep cookies apart by port, so the port is part of the cookie's name; two
  // workbenches on one machine then do not overwrite each other's token. A row below sends the
  // right token under another port's name and is refused.
  const std::string cookie = "panel_token_" + std::to_string(r.port());
  // Each extra header must bring its own line end, because the blank line that closes the request
  // is added straight after them.
  const auto with = [&](const std::string& target, const std::string& headers) {
    return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n" + headers + "\r\n";
  };
  struct Row {
    const char* name;
    std::string request;
    const char* status;
    const char* has;  // in the answer
  };
  // It ends with its own line end, so the socket's row can insert it two characters before the end
  // of an upgrade request, just ahead of the closing blank line.
  const std::string good = "Cookie: " + cookie + "=0123456789abcdef\r\n";
  // The page's own address with the token is redirected to the same address without it, keeping
  // the other parameters, while a file or an answer is served at once. The wrong tokens differ
  // from the right one by the case of the last letter, by one letter missing and by one too many,
  // so neither a match of the beginning nor one that ignores case will do.
  const Row rows[] = {
      {"no token", with("/app.js", ""), "403", "token"},
      {"the page with it: the cookie, and the address without it", with("/?token=0123456789abcdef&window=1001", ""),
       "303", "Location: /?window=1001"},
      {"the cookie it sets", with("/?token=0123456789abcdef", ""), "303", "HttpOnly; SameSite=Strict"},
      {"a file with it in the query", with("/app.js?token=0123456789abcdef", ""), "200", "Set-Cookie"},
      {"a file with the cookie", with("/app.js", good), "200", ""},
      {"an answer with the cookie", with("/api/elements?gauge=0", good), "200", "elements"},
      {"an answer with it in the query, beside its own", with("/api/elements?gauge=0&token=0123456789abcdef", ""),
       "200", "elements"},
      {"a wrong token", with("/app.js?token=0123456789abcdeF", ""), "403", ""},
      {"a token cut short", with("/app.js?token=0123456789abcde", ""), "403", ""},
      {"a token too long", with("/app.js?token=0123456789abcdef0", ""), "403", ""},
      {"an empty token", with("/app.js?token=", ""), "403", ""},
      {"the cookie of another port", with("/app.js", "Cookie: panel_token_1=0123456789abcdef\r\n"), "403", ""},
      {"the socket without it", upgrade(host, "http://" + host), "403", ""},
      {"the socket with the cookie",
       upgrade(host, "http://" + host).insert(upgrade(host, "http://" + host).size() - 2, good), "101", ""},
  };
  for (const Row& row : rows) {
    const std::string answer = exchange(r.port(), row.request, "\r\n\r\n");
    EXPECT_EQ(answer.substr(0, 12), std::string("HTTP/1.1 ") + row.status) << row.name << ": " << answer;
    EXPECT_NE(answer.find(row.has), std::string::npos) << row.name << ": " << answer;
  }
}

// The process's descriptors cut down to what it holds now and a few more:
// the connections that come in find none left.
TEST(ServerLimits, OutOfDescriptorsTheServerWaitsInsteadOfSpinning) {
  server::ServeOptions options;
  options.max_waiting = 1000;  // here the descriptors run out first
  Running r(options);
  int open = 0;
  // Counted after the server has started, so its own descriptors are included, and so is the one
  // the listing itself holds open meanwhile.
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) (void)e, ++open;
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  // Only the soft limit is lowered. A process may raise that again up to the unchanged hard limit
  // without special rights, which the restore at the end needs.
  rlimit low = old;
  // Clients and server share one process and so one limit: of the 40 more, the clients' ends take
  // 30, which leaves about 10 for the server's ends.
  low.rlim_cur = static_cast<rlim_t>(open + 40);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  // Thirty sockets made first, then connected: the server can take ten.
  std::vector<int> clients;
  for (int k = 0; k < 30; ++k) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd >= 0) clients.push_back(fd);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(r.port());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The system completes a connection once it is in the listen queue, before the server accepts
  // it, so clients beyond those the server has descriptors for can still connect and wait there.
  for (int fd : clients) (void)!::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // By now the server should have met the limit at least once. Counting from here measures a
  // steady second, without the first rush of accepts.
  const uint64_t before = r.server->counters().accept_pauses;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const uint64_t pauses = r.server->counters().accept_pauses - before;
  EXPECT_GT(before, 0u) << "the server ran out of descriptors";
  // Twenty in one second is a try every 50 ms on average.
  EXPECT_LE(pauses, 20u) << "accepts tried again in a second: each waits for a descriptor to come free";
  // Closing the clients first gives back their descriptors and lets the server see its own ends
  // finish. The limit is that of the whole process, so it must be restored before other tests run.
  for (int fd : clients) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
  // With descriptors again, the server answers as before.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string answer = exchange(r.port(), get("/app.js", "127.0.0.1:" + std::to_string(r.port())));
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer;
}

TEST(ServerLimits, ConnectionsThatSendNoRequestAreBounded) {
  server::ServeOptions options;
  // Ten idle connections against room for four: at least six must go, which is where the sixes
  // below come from.
  options.max_waiting = 4;
  options.first_request = std::chrono::milliseconds(1500);
  Running r(options);
  const std::string host = "127.0.0.1:" + std::to_string(r.port());
  // Ten that say nothing, then a page's request: it is answered, and of the
  // ten at most the newest few are still open.
  std::vector<int> idle;
  for (int k = 0; k < 10; ++k) {
    idle.push_back(connect_to(r.port()));
    // The gap lets the server take the connections one by one, in order. All ten need about 200
    // ms, far below the 1500 ms allowed for a first request, so what is closed early is closed for
    // the number waiting and not for the time.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string answer = exchange(r.port(), get("/app.js", host));
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer;
  std::vector<bool> gone(idle.size());
  // Each connection still open costs the full 100 ms, so four of them add about 400 ms and the
  // count is still done before the time limit comes into play.
  for (size_t k = 0; k < idle.size(); ++k) gone[k] = closed_by_server(idle[k], 100);
  const auto closed = std::count(gone.begin(), gone.end(), true);
  EXPECT_GE(closed, 6) << "the oldest idle connections were let go";
  EXPECT_GE(r.server->counters().waiting_dropped, 6u);
  // The rest are let go when the first request's header is overdue.
  for (size_t k = 0; k < idle.size(); ++k)
    if (!gone[k]) {
      // The wait is well over the 1500 ms limit, which has been running since each connection was
      // made.
      EXPECT_TRUE(closed_by_server(idle[k], 4000)) << "idle connection " << k << " let go in time";
    }
  for (int fd : idle) ::close(fd);
}

// ------------------------------------------------------------ the pieces ----

TEST(ServerPieces, CloseReasonsFitTheProtocolAtACharacterBoundary) {
  struct Row {
    const char* name;
    std::string reason;
    size_t bytes;
  };
  // Here n counts letters, not bytes: a hundred two-byte letters after "x" make 201 bytes.
  const auto letters = [](const std::string& prefix, const char* letter, int n) {
    std::string s = prefix;
    for (int k = 0; k < n; ++k) s += letter;
    return s;
  };
  // A close frame carries at most 125 bytes, two of them the code, which leaves 123 for the
  // reason. A letter that does not fit whole is dropped: "x" and 61 two-byte letters make exactly
  // 123, but after "xx" only 60 fit, giving 122, since one more would make 124. With three-byte
  // letters 41 fill 123, and after "x" 40 fit, giving 121.
  const Row rows[] = {
      {"short", "malformed JSON", 14},
      {"exactly the limit", std::string(123, 'x'), 123},
      {"one over", std::string(124, 'x'), 123},
      {"200 letters", std::string(200, 'x'), 123},
      {"two-byte letters ending at the limit", letters("x", "\xc3\xa9", 100), 123},
      {"two-byte letters across the limit", letters("xx", "\xc3\xa9", 100), 122},
      {"three-byte letters across the limit", letters("", "\xe2\x82\xac", 100), 123},
      {"three-byte letters cut after one byte", letters("x", "\xe2\x82\xac", 100), 121},
      {"a two-byte letter cut", std::string(122, 'x') + "\xc3\xa9", 122},
      {"a four-byte letter cut", std::string(121, 'x') + "\xf0\x9f\x9b\xa9", 121},
  };
  for (const Row& row : rows) {
    const std::string& reason = row.reason;
    const std::string cut = server::close_reason_text(reason);
    EXPECT_EQ(cut.size(), row.bytes) << row.name;
    EXPECT_EQ(reason.rfind(cut, 0), 0u) << row.name;
    if (!cut.empty()) {
      // A byte whose two top bits are set starts a longer letter, so it must not be the last. A
      // cut later inside a letter ends in a continuation byte and passes here; the byte counts
      // above catch that.
      EXPECT_NE(static_cast<unsigned char>(cut.back()) & 0xC0, 0xC0u) << row.name << ": ends whole";
    }
  }
}

TEST(ServerPieces, TokensAndNames) {
  EXPECT_TRUE(server::same_token("abc", "abc"));
  EXPECT_FALSE(server::same_token("abd", "abc"));
  EXPECT_FALSE(server::same_token("ab", "abc"));
  EXPECT_FALSE(server::same_token("abcd", "abc"));
  EXPECT_FALSE(server::same_token("", ""));
  // Sixty-four hexadecimal digits stand for 32 bytes. Two tokens made one after the other must
  // differ.
  const std::string a = server::new_token(), b = server::new_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  struct Row {
    const char* bind;
    bool token;
  };
  // Loopback addresses need no token. Addresses that listen on every interface or on the network
  // do, and a text that is no address at all falls on the strict side with them.
  for (const Row row : {Row{"127.0.0.1", false}, Row{"127.0.0.2", false}, Row{"::1", false}, Row{"0.0.0.0", true},
                        Row{"::", true}, Row{"192.168.1.20", true}, Row{"not an address", true}})
    EXPECT_EQ(server::needs_token(row.bind), row.token) << row.bind;
  const auto names = server::host_names("127.0.0.2", 8080);
  EXPECT_EQ(names, (std::vector<std::string>{"127.0.0.1:8080", "localhost:8080", "[::1]:8080", "127.0.0.2:8080"}));
  EXPECT_EQ(server::host_names("::1", 80).size(), 3u);
}

TEST(ServerPieces, NoPathOfTheMachineGoesToThePage) {
  // The process number keeps runs at the same time out of each other's folder.
  const fs::path base = fs::temp_directory_path() / ("server-paths-" + std::to_string(::getpid()));
  fs::create_directories(base / "gauges");
  server::PathScrubber scrub;
  scrub.add(base / "gauges", ".");
  // Added with ".." in it, while a row below has the plain path to panel, so the scrubber must
  // bring the folder to its plain form. Only gauges is made on disk; panel need not exist to be
  // recognised.
  scrub.add(base / "gauges" / ".." / "panel", ".");
  scrub.add("/usr/local/bin/panelhost", "panelhost");
  struct Row {
    std::string text, shown;
  };
  // A folder followed by a file name goes together with its slash, leaving the bare name, while a
  // folder standing alone becomes its short form ".". One text may hold several paths, as the JSON
  // row does, and each is replaced.
  const Row rows[] = {
      {(base / "gauges" / "Gauge_Kavrel.so").string(), "Gauge_Kavrel.so"},
      {"--module-path " + (base / "gauges").string() + " check FILE", "--module-path . check FILE"},
      {"{\"module\":\"" + (base / "gauges/a.so").string() + "\",\"b\":\"" + (base / "gauges/b.so").string() + "\"}",
       "{\"module\":\"a.so\",\"b\":\"b.so\"}"},
      {(base / "panel" / "main.png").string(), "main.png"},
      {"/usr/local/bin/panelhost: cannot run", "panelhost: cannot run"},
      {"nothing of the machine", "nothing of the machine"},
  };
  for (const Row& row : rows) EXPECT_EQ(scrub(row.text), row.shown) << row.text;
  fs::remove_all(base);
}

}  // namespace
