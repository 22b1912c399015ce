/*
 * Resolves an identity string to the matching interface of the object, leaving other identities to
 * TObject.
 */
#include "numeric/numericAnalysis.h"

namespace Analysis {

void* TNumericFunction::getInterface(std::string_view identity) {
    // Cast first, since void* keeps no type and the interface subobject's address may differ from
    // this.
    if (identity == IFunction::Identity) return static_cast<IFunction*>(this);
    if (identity == Multidimensional<Extended, Extended>::IFunction::Identity)
        return static_cast<Multidimensional<Extended, Extended>::IFunction*>(this);
    return TObject::getInterface(identity);
}

} // namespace Analysis
