// The commands analyze and coefficients of quovara-cli: the roots, extrema,
// inflection points, solutions of f(x) = Y and integrals of a 1D tab's
// interpolant (model/analysismodel.h), and the coefficients of a tab's pieces
// as CSV or JSON (numeric/coefficientexport.h). Internal to quovara-cli.
#pragma once

#include "cli/arguments.h"

#include <ostream>

namespace Cli {

int Analyze(const TArguments& arguments, std::ostream& out, std::ostream& err);
int Coefficients(const TArguments& arguments, std::ostream& out, std::ostream& err);

} // namespace Cli
