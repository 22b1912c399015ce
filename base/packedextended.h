// An Extended held in its 10 significant bytes (sign, exponent, significand)
// instead of the 16 a long double takes with its padding: for large arrays of
// values kept for a long time. Packing and unpacking keep every bit.
#pragma once

#include "base/extended.h"

#include <cstring>

struct TPackedExtended {
    unsigned char bytes[10];
};
static_assert(sizeof(TPackedExtended) == 10 && alignof(TPackedExtended) == 1);

inline TPackedExtended PackExtended(Extended value) {
    TPackedExtended packed;
    std::memcpy(packed.bytes, &value, sizeof packed.bytes);
    return packed;
}

// The value whose 10 significant bytes start at `bytes` (any alignment).
inline Extended UnpackExtended(const unsigned char* bytes) {
    Extended value;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // Straight from the unaligned bytes: a copy through the stack would cost a
    // stalled store-to-load forward wherever values are read in a loop.
    asm("fldt %1"
        : "=t"(value)
        : "m"(*reinterpret_cast<const unsigned char(*)[sizeof(TPackedExtended)]>(bytes)));
#else
    std::memcpy(&value, bytes, sizeof(TPackedExtended));
#endif
    return value;
}

inline Extended UnpackExtended(const TPackedExtended& packed) {
    return UnpackExtended(packed.bytes);
}

// Stores value's 10 significant bytes at `out` (any alignment).
inline void StorePacked(TPackedExtended& out, Extended value) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // Straight from the register: a copy through the stack would store the
    // value, then load it back in pieces before the store is complete.
    asm("fstpt %0" : "=m"(out.bytes) : "t"(value) : "st");
#else
    std::memcpy(out.bytes, &value, sizeof out.bytes);
#endif
}
