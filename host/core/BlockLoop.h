// The mark of a function whose loops over a block's samples are worth
// wider vectors: on x86 ELF builds (Linux) it is compiled twice, for AVX2
// and for the baseline, and the program takes the one the processor runs
// when it loads (GNU ifunc). Both give the same values: the same IEEE
// operations on the same operands in the same order, only more lanes at a
// time, and no fused multiply-add (the project never contracts one, and
// AVX2 alone does not enable it). Elsewhere the mark is empty.
#pragma once

// ThreadSanitizer's runtime is not ready when the loader runs the choice
// (the program faults before main), so its builds keep the baseline alone.
// So do clang's: clang gives the chosen function a name of its own, which
// a call through an unmarked declaration (from another file, or before the
// definition) does not reach; GCC needs the mark on the definition alone.
#if defined(__SANITIZE_THREAD__) || defined(__clang__)
#define QHOST_NO_BLOCK_CLONES
#endif

#if defined(__ELF__) && (defined(__x86_64__) || defined(__i386__)) && \
    (defined(__GNUC__) || defined(__clang__)) && !defined(QHOST_NO_BLOCK_CLONES)
#define QHOST_BLOCK_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define QHOST_BLOCK_LOOP
#endif

/// The mark of a helper of such a function: always inlined, so that each
/// of its compilations has its own.
#if defined(__GNUC__) || defined(__clang__)
#define QHOST_BLOCK_HELPER [[gnu::always_inline]] inline
#else
#define QHOST_BLOCK_HELPER inline
#endif
