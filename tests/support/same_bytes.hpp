// Byte strings (whole output files) compared without printing kilobytes of
// binary: a failure says the sizes and the first byte that differs.
#pragma once

#include <gtest/gtest.h>

#include <string>

inline ::testing::AssertionResult same_bytes(const std::string& got, const std::string& expected) {
  if (got == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) at++;
  return ::testing::AssertionFailure() << got.size() << " bytes instead of " << expected.size()
                                       << ", first difference at byte " << at;
}
