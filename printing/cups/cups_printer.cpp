#include "printing/cups/cups_printer.h"

#include <cups/cups.h>
#include <sys/socket.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <utility>

#include "console/base/end_request.h"
#include "console/base/fatal.h"
#include "console/printer/printer_devices.h"
#include "mailing/printer_rules.h"
#include "pcl/paper.h"
#include "printing/cups/pcl_jobs.h"
#include "printing/cups/queue_format.h"
#include "printing/envelope_size/envelope_choice.h"

#ifdef TAVEX_CUPS_DRAWING
#include "drawing/envelope_pdf.h"
#endif

namespace tavex {

namespace {

// What went wrong, when something did.
using Fault = std::optional<ErrorCode>;
using Clock = std::chrono::steady_clock;

constexpr ErrorCode kTimeout = ErrorCode::kDeviceTimeout;
constexpr ErrorCode kFault = ErrorCode::kDeviceFault;
constexpr ErrorCode kUnavailable = ErrorCode::kDeviceUnavailable;
constexpr ErrorCode kPermission = ErrorCode::kPermissionDenied;

// A password prompt would write on the program's screen and wait for ever: there is none.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) {
  return nullptr;
}

// What libcups could not read as an IPP answer: it then gives no answer and an internal error
// in the words of whatever errno was ("Success").
constexpr const char* kNotCups = "gives no answer that reads as a CUPS server's (IPP)";

// One connection to the server. All its waits together last at most the printer timeout, and
// an end requested meanwhile (SIGTERM) cuts them short: libcups is asked back every slice.
class Connection {
 public:
  Connection() : deadline_(Clock::now() + PrinterTimeout()) {
    cupsSetPasswordCB2(NoPassword, nullptr);
    cupsSetServer(nullptr);  // the environment and client.conf as they are now
    while (!http_) {
      const auto began = Clock::now();
      http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                           static_cast<int>(kSlice.count()), nullptr);
      if (http_) break;
      // A refusal comes at once; only a server that does not answer is waited for. (libcups
      // leaves no errno that tells the two apart.)
      if (Clock::now() - began < kSlice / 2) {
        failure_ = kUnavailable;
        return;
      }
      if (EndRequested()) ended_ = true;
      if (Clock::now() >= deadline_) timed_out_ = true;
      if (ended_ || timed_out_) {
        failure_ = kTimeout;
        return;
      }
    }
    httpSetTimeout(http_, std::chrono::duration<double>(kSlice).count(), KeepWaiting, this);
  }
  ~Connection() {
    if (http_) httpClose(http_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  http_t* get() const { return http_; }
  // Why the connection could not be made; nothing when it was.
  Fault failure() const { return failure_; }
  bool timed_out() const { return timed_out_; }

 private:
  static constexpr std::chrono::milliseconds kSlice{100};

  static int KeepWaiting(http_t*, void* data) {
    auto* self = static_cast<Connection*>(data);
    if (EndRequested()) self->ended_ = true;
    if (Clock::now() >= self->deadline_) self->timed_out_ = true;
    return self->ended_ || self->timed_out_ ? 0 : 1;
  }

  Clock::time_point deadline_;
  http_t* http_ = nullptr;
  Fault failure_;
  bool timed_out_ = false;
  bool ended_ = false;
};

// The report for what the server answered.
ErrorCode CodeOf(ipp_status_t status, const Connection& connection) {
  if (connection.timed_out()) return kTimeout;
  switch (status) {
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:  // the queue is off line
      return kTimeout;
    case IPP_STATUS_ERROR_NOT_FOUND:
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
      return kUnavailable;
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
      return kPermission;
    default:  // a refused job, a lost connection
      return kFault;
  }
}

bool Succeeded(ipp_status_t status) {
  return status <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

struct Queue {
  std::string name;
  std::string uri;       // where requests for it go
  std::string resource;  // the path part of the uri
  QueueFacts facts;
  bool accepting = true;
};

const char* const kQueueAttributes[] = {"printer-name", "printer-make-and-model",
                                        "document-format-supported", "printer-is-accepting-jobs"};

// Takes what the server said about one queue: the attributes from a up to the next
// separator (or the end).
void TakeQueue(ipp_t* answer, ipp_attribute_t* a, Queue& queue) {
  for (; a && ippGetName(a); a = ippNextAttribute(answer)) {
    const std::string_view name = ippGetName(a);
    if (name == "printer-name") {
      queue.name = ippGetString(a, 0, nullptr);
    } else if (name == "printer-make-and-model") {
      queue.facts.make_and_model = ippGetString(a, 0, nullptr);
    } else if (name == "document-format-supported") {
      for (int i = 0; i < ippGetCount(a); ++i) {
        queue.facts.document_formats.emplace_back(ippGetString(a, i, nullptr));
      }
    } else if (name == "printer-is-accepting-jobs") {
      queue.accepting = ippGetBoolean(a, 0) != 0;
    }
  }
}

// The queue's address, its name encoded as a URI needs (a '%' in it, say); the request goes to
// the path of that address.
void SetAddress(Queue& queue) {
  char uri[1024];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                   "/printers/%s", queue.name.c_str());
  queue.uri = uri;
  char scheme[16], user[256], host[256], resource[1024];
  int port = 0;
  httpSeparateURI(HTTP_URI_CODING_NONE, uri, scheme, sizeof scheme, user, sizeof user, host,
                  sizeof host, &port, resource, sizeof resource);
  queue.resource = resource;
}

// Asks the server about the queue of that name; 0 or the report's code, and *unreadable
// when what came back read as no IPP answer at all (libcups then still says "Success"). The
// server finds classes under the same address.
Fault AskQueue(const Connection& connection, const std::string& name, Queue& queue,
               bool* unreadable = nullptr) {
  queue.name = name;
  SetAddress(queue);
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, queue.uri.c_str());
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kQueueAttributes)), nullptr, kQueueAttributes);
  ipp_t* answer = cupsDoRequest(connection.get(), request, queue.resource.c_str());
  const ipp_status_t status = cupsLastError();
  if (!answer || !Succeeded(status)) {
    if (unreadable) *unreadable = !answer;
    ippDelete(answer);
    return CodeOf(status, connection);
  }
  ipp_attribute_t* a = ippFirstAttribute(answer);
  while (a && ippGetGroupTag(a) != IPP_TAG_PRINTER) a = ippNextAttribute(answer);
  TakeQueue(answer, a, queue);
  ippDelete(answer);
  if (queue.name != name) SetAddress(queue);
  return std::nullopt;
}

// The "Default NAME" line of an lpoptions file, if it has one.
std::string DefaultInOptions(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::string found;
  while (std::getline(in, line)) {
    constexpr std::string_view kDefault = "Default ";
    if (!line.starts_with(kDefault)) continue;
    found = line.substr(kDefault.size());
    found = found.substr(0, found.find_first_of(" \t/"));
  }
  return found;
}

// The default destination as lp would choose it: LPDEST, PRINTER, the user's and the
// system's lpoptions, else the server's own default. Asked on our connection, so that the
// wait stays bounded. Empty when there is none.
std::string DefaultQueue(const Connection& connection) {
  for (const char* variable : {"LPDEST", "PRINTER"}) {
    const char* value = std::getenv(variable);
    // "QUEUE/INSTANCE": an instance is a set of options on the same queue.
    if (value && *value && std::string_view(value) != "lp") {
      const std::string_view named(value);
      return std::string(named.substr(0, named.find('/')));
    }
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    if (auto name = DefaultInOptions(std::string(home) + "/.cups/lpoptions"); !name.empty()) {
      return name;
    }
  }
  const char* root = std::getenv("CUPS_SERVERROOT");
  if (auto name = DefaultInOptions(std::string(root && *root ? root : "/etc/cups") + "/lpoptions");
      !name.empty()) {
    return name;
  }
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
  static const char* const kName[] = {"printer-name"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr,
                kName);
  ipp_t* answer = cupsDoRequest(connection.get(), request, "/");
  std::string name;
  if (ipp_attribute_t* a = ippFindAttribute(answer, "printer-name", IPP_TAG_NAME)) {
    name = ippGetString(a, 0, nullptr);
  }
  ippDelete(answer);
  return name;
}

// How libcups names the server it talks to: host:port, or the path of a local socket.
std::string ServerName() {
  std::string name = cupsServer();
  if (!name.starts_with('/')) {
    // In two appends: GCC 12 takes a literal + temporary for an overlapping copy (-Wrestrict).
    name += ':';
    name += std::to_string(ippPort());
  }
  return name;
}

// Finds the named queue (the default one for an empty name); the report's code when it
// can't, and then, if asked, why in plain words.
Fault FindQueue(const std::string& named, Queue& queue, std::string* why = nullptr) {
  auto say = [&](const std::string& words) {
    if (why) *why = words;
  };
  Connection connection;
  const std::string server = ServerName();
  const std::string silent = "the CUPS server at " + server + " does not answer in time";
  if (connection.failure()) {
    say(connection.timed_out() ? silent : "no CUPS server answers at " + server);
    return connection.failure();
  }
  const std::string name = named.empty() ? DefaultQueue(connection) : named;
  if (connection.timed_out()) {
    say(silent);
    return kTimeout;
  }
  if (name.empty()) {
    say("no default destination is set at " + server +
        " (lpadmin -d QUEUE sets one for everyone, lpoptions -d QUEUE for you)");
    return kUnavailable;
  }
  bool unreadable = false;
  if (const Fault fault = AskQueue(connection, name, queue, &unreadable)) {
    if (connection.timed_out()) {
      say(silent);
    } else if (unreadable) {
      say("what answers at " + server + " about queue " + name + " " + kNotCups);
    } else if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) {
      say("the CUPS server at " + server + " has no queue " + name +
          " (tavex --printers lists its queues)");
    } else {
      say("the CUPS server at " + server + " says of queue " + name + ": " + cupsLastErrorString());
    }
    return fault;
  }
  if (!queue.accepting) {
    say("queue " + name + " at " + server + " is not accepting jobs (cupsaccept " + name +
        " lets it)");
    return kTimeout;
  }
  return std::nullopt;
}

// The job drawn as it would print, without the outline a preview has; nothing when this
// build has no drawing or the faces are missing.
std::optional<std::string> DrawnEnvelope(std::string_view job, const PclSettings& settings) {
#ifdef TAVEX_CUPS_DRAWING
  try {
    return EnvelopePdf(job, settings, false);
  } catch (const DrawingError&) {
    return std::nullopt;
  }
#else
  (void)job;
  (void)settings;
  return std::nullopt;
#endif
}

class CupsPrinter : public PrinterDevice {
 public:
  CupsPrinter(Queue queue, CupsFormat format, const PclSettings& drawing)
      : queue_(std::move(queue)), format_(format), envelope_(*drawing.paper), drawing_(drawing) {}
  ~CupsPrinter() override { Close(); }

  void Write(const std::uint8_t* bytes, std::size_t n) override {
    if (closed_) FatalError(kUnavailable);
    const std::string_view piece(reinterpret_cast<const char*>(bytes), n);
    for (const std::string& job : splitter_.Add(piece)) {
      if (const Fault fault = Submit(job)) {
        // After a fault nothing more goes to the queue, not even what the channel's Close
        // would hand on: the start of a next job in the same piece is dropped.
        closed_ = true;
        EndIfRequested();  // the wait was cut short for an end: that is no fault
        FatalError(*fault);
      }
    }
  }

  // A job the channel did not finish still prints; nobody is left to hear of a fault.
  void Close() override {
    if (closed_) return;
    closed_ = true;
    const std::string rest = splitter_.TakeRest();
    if (!rest.empty()) Submit(rest);
  }

 private:
  Fault Submit(const std::string& job) {
    std::string document;
    const char* mime = CUPS_FORMAT_RAW;
    if (format_ == CupsFormat::kPdf) {
      auto pdf = DrawnEnvelope(job, drawing_);
      if (!pdf) return kUnavailable;
      document = std::move(*pdf);
      mime = CUPS_FORMAT_PDF;
    }
    const std::string_view body = format_ == CupsFormat::kPdf ? document : job;

    Connection connection;
    if (connection.failure()) return connection.failure();
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 queue_.uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr,
                 JobTitle(job).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, mime);
    if (format_ == CupsFormat::kPdf) {
      const std::string media(envelope_.ipp_name);
      ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "media", nullptr, media.c_str());
      ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_ENUM, "orientation-requested",
                    IPP_ORIENT_LANDSCAPE);
    }
    // The length is the whole message: the request, then the document.
    http_status_t sent = cupsSendRequest(connection.get(), request, queue_.resource.c_str(),
                                         ippLength(request) + body.size());
    if (sent == HTTP_STATUS_CONTINUE) {
      sent = cupsWriteRequestData(connection.get(), body.data(), body.size());
    }
    ipp_t* answer = nullptr;
    if (sent == HTTP_STATUS_CONTINUE) {
      answer = cupsGetResponse(connection.get(), queue_.resource.c_str());
    }
    const ipp_status_t status = cupsLastError();
    ippDelete(request);
    ippDelete(answer);
    if (!answer || !Succeeded(status)) return CodeOf(status, connection);
    return std::nullopt;
  }

  Queue queue_;
  CupsFormat format_;
  const PaperSize& envelope_;
  PclSettings drawing_;  // the envelope and the column rule of the queue's section
  PclJobSplitter splitter_;
  bool closed_ = false;
};

}  // namespace

int CupsMailingFormat(std::string_view text, bool* pdf) {
  const auto setting = ParseCupsSetting(text);
  if (!setting) return static_cast<int>(kUnavailable);
  Queue queue;
  if (const Fault fault = FindQueue(setting->queue, queue)) return static_cast<int>(*fault);
  *pdf = ChooseFormat(setting->format, queue.facts) == CupsFormat::kPdf;
  return 0;
}

int SubmitCupsMailing(std::string_view text, const std::string& title, int fd, bool pdf,
                      std::string_view media, bool landscape) {
  const auto setting = ParseCupsSetting(text);
  if (!setting) return static_cast<int>(kUnavailable);
  Queue queue;
  if (const Fault fault = FindQueue(setting->queue, queue)) return static_cast<int>(*fault);
  const off_t start = lseek(fd, 0, SEEK_CUR);
  const off_t end = lseek(fd, 0, SEEK_END);
  if (start < 0 || end < start || lseek(fd, start, SEEK_SET) != start) {
    return static_cast<int>(kFault);
  }
  Connection connection;
  if (connection.failure()) return static_cast<int>(*connection.failure());
  ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, queue.uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               pdf ? CUPS_FORMAT_PDF : CUPS_FORMAT_RAW);
  if (pdf) {
    const std::string media_name(media);
    if (!media_name.empty()) {
      ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "media", nullptr, media_name.c_str());
    }
    ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_ENUM, "orientation-requested",
                  landscape ? IPP_ORIENT_LANDSCAPE : IPP_ORIENT_PORTRAIT);
  }
  // The document goes in blocks from the file, so a mailing of any size takes little memory.
  http_status_t sent = cupsSendRequest(connection.get(), request, queue.resource.c_str(),
                                       ippLength(request) + static_cast<std::size_t>(end - start));
  char block[64 * 1024];
  while (sent == HTTP_STATUS_CONTINUE) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent = cupsWriteRequestData(connection.get(), block, static_cast<std::size_t>(n));
  }
  ipp_t* answer = nullptr;
  if (sent == HTTP_STATUS_CONTINUE)
    answer = cupsGetResponse(connection.get(), queue.resource.c_str());
  const ipp_status_t status = cupsLastError();
  ippDelete(request);
  ippDelete(answer);
  if (!answer || !Succeeded(status)) return static_cast<int>(CodeOf(status, connection));
  return 0;
}

bool CanDrawEnvelopes() {
#ifdef TAVEX_CUPS_DRAWING
  return true;
#else
  return false;
#endif
}

std::unique_ptr<PrinterDevice> OpenCupsPrinter(std::string_view text) {
  const auto setting = ParseCupsSetting(text);
  if (!setting) FatalError(kUnavailable);
  Queue queue;
  if (const Fault fault = FindQueue(setting->queue, queue)) {
    EndIfRequested();
    FatalError(*fault);
  }
  const CupsFormat format = ChooseFormat(setting->format, queue.facts);
  const PaperSize* envelope = ChosenEnvelope();
  if (format == CupsFormat::kPdf && (!CanDrawEnvelopes() || !envelope)) FatalError(kUnavailable);
  // A PDF queue prints the drawing, so it counts columns as tavex.conf says for this target;
  // its page is the envelope, the media the job asks for.
  return std::make_unique<CupsPrinter>(
      std::move(queue), format,
      PrintedDrawingSettingsFor("cups:" + std::string(text),
                                envelope ? *envelope : DefaultEnvelope()));
}

CupsCheck CheckCupsSetting(std::string_view text) {
  const auto setting = ParseCupsSetting(text);
  if (!setting) {
    return {false, "cups:" + std::string(text) +
                       " names no queue: a queue's name has no blank, /, #, ? or quote, and "
                       "?format= takes pcl or pdf"};
  }
  Queue queue;
  std::string why;
  if (FindQueue(setting->queue, queue, &why)) return {false, why};
  std::string words = "queue " + queue.name + (setting->queue.empty() ? ", the default," : "") +
                      " at " + ServerName();
  if (!queue.facts.make_and_model.empty()) words += " (" + queue.facts.make_and_model + ")";
  if (ChooseFormat(setting->format, queue.facts) == CupsFormat::kPcl) {
    return {true, words + " takes jobs; envelopes go to it as the PCL job itself"};
  }
  if (!CanDrawEnvelopes()) {
    return {false, words + " takes no PCL, and this build cannot draw the envelope as a PDF"};
  }
  const PaperSize* envelope = ChosenEnvelope();
  if (!envelope) {
    return {false, "TAVEX_ENVELOPE names no envelope size (no10, dl, c5, c6, monarch, ...)"};
  }
  return {true, words + " takes jobs; envelopes go to it drawn as a PDF, on the " +
                    std::string(envelope->label) + ", landscape"};
}

CupsListing ListCupsQueues() {
  CupsListing listing;
  Connection connection;  // reads the server setting afresh
  listing.server = ServerName();
  if (connection.failure()) {
    listing.problem = connection.failure() == kTimeout ? "the server does not answer"
                                                       : "no CUPS server answers there";
    return listing;
  }
  const std::string default_name = DefaultQueue(connection);
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kQueueAttributes)), nullptr, kQueueAttributes);
  ipp_t* answer = cupsDoRequest(connection.get(), request, "/");
  const ipp_status_t status = cupsLastError();
  if (connection.timed_out()) {
    listing.problem = "the server does not answer";
  } else if (!answer && (Succeeded(status) || status == IPP_STATUS_ERROR_INTERNAL)) {
    listing.problem = std::string("what answers there ") + kNotCups;
  } else if (!Succeeded(status) && status != IPP_STATUS_ERROR_NOT_FOUND) {
    listing.problem = cupsLastErrorString();
  }
  for (ipp_attribute_t* a = answer ? ippFirstAttribute(answer) : nullptr; a;
       a = ippNextAttribute(answer)) {
    if (ippGetGroupTag(a) != IPP_TAG_PRINTER) continue;
    Queue queue;
    TakeQueue(answer, a, queue);
    if (queue.name.empty()) break;
    CupsQueue entry;
    entry.name = queue.name;
    entry.make_and_model = queue.facts.make_and_model;
    entry.is_default = queue.name == default_name;
    entry.accepting = queue.accepting;
    entry.format = ChooseFormat(CupsFormat::kAsk, queue.facts);
    listing.queues.push_back(std::move(entry));
  }
  ippDelete(answer);
  return listing;
}

}  // namespace tavex
