#include "programs/tavex/printer_choice.h"

#include <gtest/gtest.h>

namespace tavex {
namespace {

using Source = PrinterChoice::Source;

struct Case {
  std::optional<std::string> option;
  const char* tavex_lpt1;
  std::optional<std::string> configured;
  std::string target;
  Source source;
};

TEST(PrinterChoice, PrintToThenTavexLpt1ThenTavexConfThenTheFirstParallelPort) {
  const Case cases[] = {
      {{}, nullptr, {}, "/dev/lp0", Source::kDefault},
      {{}, "", {}, "/dev/lp0", Source::kDefault},
      {{}, "/dev/lp0", {}, "/dev/lp0", Source::kEnvironment},
      {{}, "file:rel.prn", {}, "file:rel.prn", Source::kEnvironment},  // the menu's folder decides
      {"socket://printer:9100", "/dev/usb/lp0", {}, "socket://printer:9100", Source::kOption},
      {"file:jobs/out.prn", nullptr, {}, "file:/start/jobs/out.prn", Source::kOption},
      {"file:/tmp/out.prn", nullptr, {}, "file:/tmp/out.prn", Source::kOption},
      {"lp1", nullptr, {}, "/start/lp1", Source::kOption},
      {"cups:office", nullptr, {}, "cups:office", Source::kOption},
      {{}, nullptr, "cups:conf", "cups:conf", Source::kSettings},
      {{}, "", "cups:conf", "cups:conf", Source::kSettings},
      {{}, "/dev/lp1", "cups:conf", "/dev/lp1", Source::kEnvironment},
      {"cups:opt", "/dev/lp1", "cups:conf", "cups:opt", Source::kOption},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const PrinterChoice choice = ChoosePrinter(c.option, c.tavex_lpt1, "/start", c.configured);
    EXPECT_EQ(choice.target, c.target);
    EXPECT_EQ(choice.source, c.source);
  }
}

}  // namespace
}  // namespace tavex
