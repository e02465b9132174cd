// cups_send JOB TARGET: hands a captured print job to a printer target as the printer channel
// would (opened on the first byte, closed at the end), for bench/cups.sh. Exit status 0, or
// the error code when the target fails.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "console/base/fatal.h"
#include "console/printer/printer_devices.h"
#include "printing/printers.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: cups_send JOB TARGET\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string job((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  tavex::RegisterPrinterTargets();
  try {
    auto device = tavex::OpenPrinterTarget(argv[2]);
    device->Write(reinterpret_cast<const std::uint8_t*>(job.data()), job.size());
    device->Close();
  } catch (const tavex::ProgramEnd& end) {
    std::cerr << "cups_send: " << tavex::ErrorMessage(end.code) << "\n";
    return end.code;
  }
  return 0;
}
