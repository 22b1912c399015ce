// The derivative of order k of a 1D interpolant, the one way the model, the
// tab and the command line get f', f'' and beyond: a view of a flat spline's
// coefficients (nothing copied, bit for bit derive() taken k times), else
// derive() taken k times; none for an interpolant without derivatives (the
// linear pieces). A view refers to its interpolant, which must outlive it.
// Evaluation changes nothing.
#pragma once

#include "numeric/multidim.h"

#include <memory>

// Order 1 and above; nullptr when the interpolant has no such derivative.
std::unique_ptr<TObject> Derivative(const TObject& interpolant, unsigned order);
