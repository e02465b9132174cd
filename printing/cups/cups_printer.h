// A CUPS queue as the printer: each envelope job becomes one CUPS job, as raw PCL when the
// queue's printer takes PCL, else drawn as a PDF envelope.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/printer/printer.h"
#include "printing/cups/cups_setting.h"

namespace tavex {

// Opens what the text after "cups:" names, on the server libcups would use (CUPS_SERVER,
// client.conf, else the local one). The queue must exist and accept jobs; the report is
// "Device unavailable" for no server, no such queue or no default destination, "Device
// timeout" for a server that does not answer in time or a queue that rejects jobs, "Device
// fault" for a refused job or a lost connection. No wait outlasts the printer timeout, and an
// end requested meanwhile (SIGTERM) ends the program at once.
std::unique_ptr<PrinterDevice> OpenCupsPrinter(std::string_view setting);

// A mailing is one CUPS job: what the queue takes is asked first, the document made, then sent
// whole. MailingFormat gives 0 and whether a PDF is wanted, or the fault's code (an ErrorCode).
int CupsMailingFormat(std::string_view setting, bool* pdf);
// The document read from fd (from where it stands to its end) as one job named `title`; a PDF
// gets the media (an IPP name) and, when asked, landscape. 0 or the fault's code.
int SubmitCupsMailing(std::string_view setting, const std::string& title, int fd, bool pdf,
                      std::string_view media, bool landscape);

// Whether this build can draw an envelope as a PDF; without it, queues that need the PDF
// report "Device unavailable".
bool CanDrawEnvelopes();

// What tavex --check says of a cups: setting: the queue it reaches (the default one found),
// and why it can't, or the form its envelopes take. Nothing is printed.
struct CupsCheck {
  bool ready = false;
  std::string words;  // one sentence without its full stop
};
CupsCheck CheckCupsSetting(std::string_view setting);

struct CupsQueue {
  std::string name;
  std::string make_and_model;
  bool is_default = false;
  bool accepting = true;
  CupsFormat format = CupsFormat::kPdf;  // what an envelope would be sent as
};

struct CupsListing {
  std::string server;   // as libcups names it: host[:port] or a socket path
  std::string problem;  // empty when the server answered
  std::vector<CupsQueue> queues;
};

// The server's queues and the format each would get, for a listing outside the programs.
CupsListing ListCupsQueues();

}  // namespace tavex
