// The Unicode module, and ICU with it, is mapped only once text outside ASCII needs it. Each
// case runs in a process of its own, a death test's started anew from the test binary, since
// nothing unloads the module.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "console/testing/print_case.h"
#include "exchange/postal_formats.h"
#include "exchange/romanisation.h"

namespace tavex {
namespace {

using testing::PrintTo;

bool Mapped() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  const std::string s = text.str();
  return s.find("/unicode.so") != std::string::npos || s.find("libicuuc") != std::string::npos;
}

struct LoadCase {
  const char* name;
  bool (*work)();  // true when every answer was the one expected
  bool loads;
};

class UnicodeModuleLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(UnicodeModuleLoad, OnlyForTextThatNeedsIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const LoadCase& c = GetParam();
  const std::string said =
      std::string("before no, answers right, after ") + (c.loads ? "yes" : "no");
  EXPECT_EXIT(
      {
        const bool before = Mapped();
        const bool right = c.work();
        const bool after = Mapped();
        std::fprintf(stderr, "before %s, answers %s, after %s\n", before ? "yes" : "no",
                     right ? "right" : "wrong", after ? "yes" : "no");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), said);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UnicodeModuleLoad,
    ::testing::Values(
        LoadCase{"ascii country names",
                 [] {
                   return FoldCountryName("U.S.A.") == "usa" &&
                          FindPostalFormat("Deutschland") == FindPostalFormat("DE") &&
                          FindPostalFormat("oesterreich") == FindPostalFormat("AT");
                 },
                 false},
        LoadCase{"a romaniser not yet asked",
                 [] {
                   const Romaniser r;
                   return true;
                 },
                 false},
        LoadCase{"a name romanised",
                 [] {
                   const Romaniser r;
                   return r.Romanise("\xD0\x9E\xD0\xBB\xD1\x8C\xD0\xB3\xD0\xB0") == "Ol'ga" &&
                          r.Romanise("\xCE\x93\xCE\xB9\xCF\x8E\xCF\x81\xCE\xB3\xCE\xBF\xCF\x82") ==
                              "Gi\xC3\xB3\xCC\xB1rgos";
                 },
                 true},
        LoadCase{"a country name outside ascii",
                 [] {
                   return FoldCountryName("\xC3\x96STERREICH") == "\xC3\xB6sterreich" &&
                          FindPostalFormat("\xC3\x96sterreich") == FindPostalFormat("AT");
                 },
                 true}),
    [](const auto& info) { return testing::CaseName(info.param.name); });

}  // namespace
}  // namespace tavex
