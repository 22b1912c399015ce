// The commands of quovara-cli: check, eval and sample on a collection file,
// driven through the same widget-free models as the window. Results go to
// `out`, messages to `err`; the input file is only ever read.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace Cli {

// Exit statuses.
inline constexpr int Success = 0;
// check: the reader raised messages; other commands: bad input data or a
// model that could not be built.
inline constexpr int Problems = 1;
// Bad arguments, a missing tab, a file that cannot be read or written.
inline constexpr int Failure = 2;

// Runs the command line without the program name. `progress` allows a
// progress line on `err` (given when standard error is a terminal).
int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
        bool progress = false);

} // namespace Cli
