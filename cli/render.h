// quovara-cli render: a picture (PNG or SVG) of a tab's graphs as the window
// draws them, from the tab's scene (scenes/). Internal to quovara-cli.
#pragma once

#include "cli/arguments.h"

#include <ostream>

namespace Cli {

// A build without the drawing library refuses the command.
int Render(const TArguments& arguments, std::ostream& err, bool progress);

} // namespace Cli
