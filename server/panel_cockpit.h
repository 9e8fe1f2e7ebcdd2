// The workbench's cockpit over the panel runtime and the simulator stand-in.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "server/cockpit.h"

namespace server {

// Reads the panel file, loads its modules from gauges_folder and starts the
// flight: a name (a NAME.flight beside the panel file, else a shipped one)
// or a flight file's path, only read. The flights offered are the shipped
// ones, the panel folder's and that file. Throws the panel's or the
// stand-in's error naming what is wrong.
std::unique_ptr<Cockpit> make_panel_cockpit(const std::filesystem::path& panel_file,
                                            const std::filesystem::path& gauges_folder, const std::string& flight);

}  // namespace server
