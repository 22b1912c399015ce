// Vectors of doubles for the raster kernels (the GCC and Clang vector
// extensions; the program is built for x86 only) and the run-time choice of
// their width. A kernel is written once
// as a template over TLanes<N> and instantiated twice: with two lanes (SSE2,
// which every x86-64 processor has) and with four in a function compiled for
// AVX2 and FMA, taken where the processor has them. Either gives a result the
// kernel's own error bound covers; the bits may differ between the two (a fused
// multiply-add rounds once).
#pragma once

#include <cstdint>
#include <cstring>

template <int N> struct TLanes;
template <> struct TLanes<2> {
    typedef double Double __attribute__((vector_size(16)));
    typedef std::int64_t Mask __attribute__((vector_size(16)));
    typedef float Float __attribute__((vector_size(8)));
    typedef std::int32_t Int __attribute__((vector_size(8))); // also the masks of Float
};
template <> struct TLanes<4> {
    typedef double Double __attribute__((vector_size(32)));
    typedef std::int64_t Mask __attribute__((vector_size(32)));
    typedef float Float __attribute__((vector_size(16)));
    typedef std::int32_t Int __attribute__((vector_size(16)));
};

// The helpers take and give vectors by reference: a four-lane vector passed
// by value would change the calling convention between the two widths.

// Loads and stores at any alignment.
template <class V, class T> [[gnu::always_inline]] inline void LoadLanes(V& to, const T* from) {
    std::memcpy(&to, from, sizeof to);
}
template <class V, class T> [[gnu::always_inline]] inline void StoreLanes(T* to, const V& from) {
    std::memcpy(to, &from, sizeof from);
}

// v := elsewhere in the lanes where mask is clear (masks are all ones or
// all zeros per lane).
template <class V, class M>
[[gnu::always_inline]] inline void KeepWhere(V& v, const M& mask, const V& elsewhere) {
    v = V((M(v) & mask) | (M(elsewhere) & ~mask));
}

// v := |v| (the sign bits cleared).
template <class V, class M> [[gnu::always_inline]] inline void ClearSigns(V& v) {
    v = V(M(v) & (M{} + 0x7FFFFFFFFFFFFFFF));
}

// Whether every lane of a mask (of two or four lanes) is set: the lanes
// folded onto the first in registers.
template <class M> [[gnu::always_inline]] inline bool AllLanes(const M& mask) {
    constexpr int lanes = int(sizeof(M) / sizeof(mask[0]));
    static_assert(lanes == 2 || lanes == 4);
    M folded = mask;
    if constexpr (lanes == 4) {
        folded &= __builtin_shufflevector(folded, folded, 2, 3, 0, 1);
        folded &= __builtin_shufflevector(folded, folded, 1, 0, 3, 2);
    } else {
        folded &= __builtin_shufflevector(folded, folded, 1, 0);
    }
    return folded[0] != 0;
}

// Whether the four-lane instantiations may run: AVX2 and FMA present. A
// function compiled for them carries [[gnu::target("avx2,fma")]].
inline bool WideLanes() {
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return wide;
}
