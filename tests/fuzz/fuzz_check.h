// A broken promise ends the fuzz run with a message; libFuzzer saves the
// input that did it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define QUELO_FUZZ_REQUIRE(condition)                                                  \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "%s:%d: broken promise: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (false)
