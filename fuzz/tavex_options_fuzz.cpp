// Arbitrary command lines (arguments separated by NUL bytes) through tavex's option reader and
// printer choice. A command line is either taken, with no empty value, or refused in one line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "programs/tavex/options.h"
#include "programs/tavex/printer_choice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }
  try {
    const tavex::Options options = tavex::ParseOptions(args);
    if ((options.folder && options.folder->empty()) ||
        (options.print_to && options.print_to->empty())) {
      std::abort();
    }
    const tavex::PrinterChoice printer = tavex::ChoosePrinter(options.print_to, nullptr, "/start");
    if (printer.target.empty()) std::abort();
  } catch (const tavex::CommandError& error) {
    const std::string line = error.what();
    if (!line.starts_with("tavex: ") || error.status != tavex::kUsageStatus) std::abort();
  }
  return 0;
}
