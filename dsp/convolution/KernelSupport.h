#pragma once

// Build attributes shared by the FFT and convolution inner loops.
//
// CONVOLUTION_IVDEP: the loop's iterations are independent. The FFT passes work on disjoint
// slices of one buffer at a run-time stride, which the compiler cannot prove on its own, and
// would otherwise leave those loops scalar.
//
// CONVOLUTION_KERNEL: with GCC on x86-64 ELF targets the function is also compiled for AVX2/FMA and
// for AVX-512, and the loader picks the best the processor supports; elsewhere it is built
// for the baseline instruction set only. Such functions are called, never inlined.

#if defined (__clang__)
 #define CONVOLUTION_IVDEP _Pragma ("clang loop vectorize(assume_safety)")
#elif defined (__GNUC__)
 #define CONVOLUTION_IVDEP _Pragma ("GCC ivdep")
#elif defined (_MSC_VER)
 #define CONVOLUTION_IVDEP __pragma (loop (ivdep))
#else
 #define CONVOLUTION_IVDEP
#endif

// The loader runs the clone resolvers before a sanitizer's runtime is ready, so sanitized
// builds use the baseline version only.
#if defined (__GNUC__) && ! defined (__clang__) && defined (__x86_64__) && defined (__ELF__) \
    && defined (__has_attribute) && ! defined (__SANITIZE_THREAD__) && ! defined (__SANITIZE_ADDRESS__)
 #if __has_attribute (target_clones)
  #define CONVOLUTION_KERNEL __attribute__ ((target_clones ("arch=x86-64-v4", "arch=x86-64-v3", "default")))
 #endif
#endif

#ifndef CONVOLUTION_KERNEL
 #define CONVOLUTION_KERNEL
#endif
