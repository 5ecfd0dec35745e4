#pragma once
// The fuzz targets' one way to fail: a broken invariant is printed and aborts, which
// libFuzzer and the replay driver both report as a crash with the input that caused it.
#include <cstdio>
#include <cstdlib>

namespace ondrivel::fuzz {

inline void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

}  // namespace ondrivel::fuzz
