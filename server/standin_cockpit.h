// A cockpit for trying the workbench without the panel runtime: every gauge
// of a few modules laid out in rows in three windows, variables set by hand
// only, key events logged and otherwise unanswered.
#pragma once

#include <filesystem>
#include <map>
#include <memory>

#include "server/cockpit.h"

namespace server {

std::unique_ptr<Cockpit> make_standin_cockpit(const std::filesystem::path& gauges_folder);

}  // namespace server
