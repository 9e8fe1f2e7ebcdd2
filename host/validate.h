// Named checks that run against any gauge module file, ours or another
// author's: the file's exports, the Linkage and ImportTable records, the
// gauge table, every gauge's element tree and mouse list, the bitmaps its
// elements name, its nonlinearity tables and its standard routines.
//
// The module is loaded with the platform's loader (so that its records are
// laid out as the host would see them), but it is not bound to a panel-service
// table and none of its functions is called. Every record is read through the
// module's own mapped image: a pointer that leaves the image, or a list that
// runs to the image's end or past the host's limit without its end record,
// fails its check instead of being followed.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace host {

struct ValidationCheck {
  const char* name;  // as --only takes it
  const char* what;  // one line for --list
};

// The checks, in the order they run.
std::span<const ValidationCheck> validation_checks();

enum class CheckOutcome {
  pass,
  warn,  // the host copes, but the module is not as a gauge module should be
  fail,
};

struct CheckResult {
  std::string check;
  CheckOutcome outcome = CheckOutcome::pass;
  std::string reason;                // one line: what was found
  std::vector<std::string> details;  // one line per problem, for warn and fail
};

struct ModuleValidation {
  std::string file;
  std::vector<CheckResult> results;
  std::string load_error;  // why the checks that need the loaded module did not run ("" : they ran)
  bool failed() const;
};

// Runs the named checks (all of them when only is empty) against one file.
// Unknown names in only are the caller's to refuse (see run_validation).
ModuleValidation validate_module(const std::string& file, const std::vector<std::string>& only);

// panelhost validate: prints the check list (list) or each file's results to
// out, refusals to err; returns the exit status (0 when no check failed).
int run_validation(const std::vector<std::string>& files, const std::vector<std::string>& only, bool list,
                   std::ostream& out, std::ostream& err);

}  // namespace host
