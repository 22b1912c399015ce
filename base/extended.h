// The number types every layer shares: Extended, the x87 80-bit extended
// precision of every coordinate, value and coefficient, and MD2d, the argument
// of two-dimensional functions. The build fails where long double is narrower.
#pragma once

#include <array>
#include <limits>

// 80-bit x87 extended precision: every coordinate, value and coefficient.
using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64, "Extended must have a 64-bit significand");

// A two-dimensional argument: index 0 is x, index 1 is y.
using MD2d = std::array<Extended, 2>;
