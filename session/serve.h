// `panelhost runner`: serves the session of one module over a pair of file
// descriptors (the runner's standard input and output) in the wire form of
// wire.h. The parent (RunnerSession) says hello, names the module to load,
// and then drives its gauges; the runner answers each request in order.
//
// A request the runner cannot decode ends it (status 2, the reason on its
// standard error, which is the parent's log); a request the session refuses
// (an unknown gauge, a module that will not load) is answered with an error
// and the runner goes on. On Windows a fault in a module (an access
// violation, a division by zero) is answered with a fault message naming the
// exception code before the runner ends.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "session/session.h"

namespace session {

// Makes the session of the module at path; throws host::Error (or any
// std::exception) to refuse it.
using Loader = std::function<std::unique_ptr<Session>(const std::string& path)>;

// Serves until quit or the end of input; returns the exit status (0 after
// quit or at the end of input, 2 after a damaged request).
int serve(int in, int out, const Loader& load, std::ostream& log);

}  // namespace session
