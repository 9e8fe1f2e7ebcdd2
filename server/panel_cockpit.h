// The workbench's cockpit over the panel runtime and the simulator stand-in.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "server/cockpit.h"

namespace server {

// Reads the panel file, loads its modules from gauges_folder and starts the
// flight; throws the panel's or the stand-in's error naming what is wrong.
std::unique_ptr<Cockpit> make_panel_cockpit(const std::filesystem::path& panel_file,
                                            const std::filesystem::path& gauges_folder, const std::string& flight);

}  // namespace server
