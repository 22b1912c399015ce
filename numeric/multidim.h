// Point buffers on rectilinear grids, the interpolation interfaces and the base
// class of every piecewise interpolation, generic over the argument type TX
// (Extended or MD2d) with TY = Extended. Evaluation (f) of an up-to-date object
// changes no state and may run on several threads at once; everything else must
// be sequenced by the owner.
#pragma once

#include "exception.h"

#include <array>
#include <limits>
#include <memory>
#include <string_view>

// 80-bit x87 extended precision: every coordinate, value and coefficient.
using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64, "Extended must have a 64-bit significand");

// A two-dimensional argument: index 0 is x, index 1 is y.
using MD2d = std::array<Extended, 2>;

// Root of every numeric object. Interfaces are plain method tables; an object
// says at run time whether it offers an interface, asked by the interface's
// identity string ("Multidimensional.IFunction", ...).
class TObject {
public:
    virtual ~TObject() = default;
    // The interface named by `identity` as a pointer to that interface type, or
    // nullptr when the object does not offer it. Use `Supports` to call it.
    virtual void* getInterface(std::string_view /*identity*/) { return nullptr; }
};

// Typed form of TObject::getInterface: Supports<I>(obj) is obj's I or nullptr.
template <class I> I* Supports(TObject* obj) {
    return obj ? static_cast<I*>(obj->getInterface(I::Identity)) : nullptr;
}

template <class TX, class TY> struct Multidimensional {
    struct TGrid;

    // A function of TX. Owning holders keep it in a std::unique_ptr; getObject
    // yields the implementing object (for identity queries and run-time type).
    struct IFunction {
        static constexpr std::string_view Identity = "Multidimensional.IFunction";
        virtual ~IFunction() = default;
        virtual TY f(const TX& x) = 0;
        virtual TObject* getObject() = 0;
    };

    // A function that can be rebuilt to interpolate `source` sampled at the
    // points of `grid`; neither is retained after the call.
    struct IInterpolation : virtual IFunction {
        static constexpr std::string_view Identity = "Multidimensional.IInterpolation";
        virtual void interpolate(IFunction& source, const TGrid& grid) = 0;
    };
};
