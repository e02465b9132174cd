// tavex-envelope: draws a job captured with TAVEX_LPT1=file: as a PDF or a PNG.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tavex {

// Exit statuses a script can test.
inline constexpr int kEnvelopeOk = 0;
inline constexpr int kEnvelopeFailed = 1;    // the job could not be read or the drawing written
inline constexpr int kEnvelopeBadUsage = 2;  // the arguments were wrong

// args without the program's name. Messages go to err; --help goes to out.
int RunEnvelopeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tavex
