#include "printing/envelope_job/envelope.h"

#include "console/base/fatal.h"
#include "console/files/data_files.h"
#include "console/printer/printer.h"

namespace tavex {

namespace {

constexpr int kEsc = 0x1B;

// From here on a single-precision counter can no longer step by 1, so the loop of empty
// lines would never end.
constexpr float kTopLinesLimit = 16777216.0f;

// ESC ( s <value> <letter>
Text FontCommand(const Text& value, const Text& letter) {
  return Concat(Concat(Concat(CharOfCode(kEsc), "(s"), value), letter);
}

// A field as it goes to the printer. names.dat written by another editor may hold a control
// byte, which would act there (FF ejects the envelope, ESC starts a command, as an ESC E in a
// name would end the job): each goes out as a blank, which keeps the columns after it.
Text Printable(const Text& field) {
  Text out = field;
  for (char& c : out) {
    if (IsControlByte(static_cast<unsigned char>(c))) c = ' ';
  }
  return out;
}

// A printer command byte by byte, the last one with the line end.
template <class Channel>
void SendCommand(Channel& channel, const Text& bytes) {
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) channel.PrintText(bytes.substr(i, 1));
  channel.PrintLine(bytes.substr(bytes.size() - 1));
}

// The job on a channel: the process-wide one, or one of its own that keeps the bytes.
template <class Channel>
void SendEnvelope(Channel& channel, const NameRecord& record, const EnvelopeSettings& settings) {
  CheckPrintable(settings);

  const bool proportional = TextEquals(UpperCase(settings.font_style), "PROPORTIONAL");
  channel.PrintLine(FontCommand(proportional ? "1" : "0", "P"));
  channel.PrintLine(FontCommand(proportional ? "4101" : "3", "T"));
  SendCommand(channel, CharOfCode(kEsc) + "&l1O");

  for (float line = 1; line <= settings.top_lines; line += 1) channel.PrintLine("");

  channel.PrintText(CharOfCode(kEsc));
  channel.PrintText("&");
  channel.PrintText("a");
  channel.PrintNumber(settings.left_margin);
  channel.PrintLine("L");

  for (const FieldInfo& field : kFields) channel.PrintLine(Printable(record.*field.member));

  SendCommand(channel, CharOfCode(kEsc) + "&l0H");
  SendCommand(channel, CharOfCode(kEsc) + "E");
}

struct ProcessChannel {
  void PrintText(const Text& text) { tavex::PrintText(text); }
  void PrintNumber(float value) { tavex::PrintNumber(value); }
  void PrintLine(const Text& text) { tavex::PrintLine(text); }
};

// Keeps what the channel of EnvelopeJob sends.
class JobDevice : public PrinterDevice {
 public:
  explicit JobDevice(Text& job) : job_(job) {}
  void Write(const std::uint8_t* bytes, std::size_t n) override {
    job_.append(reinterpret_cast<const char*>(bytes), n);
  }
  void Close() override {}

 private:
  Text& job_;
};

}  // namespace

void CheckPrintable(const EnvelopeSettings& settings) {
  if (settings.top_lines >= kTopLinesLimit) FatalError(ErrorCode::kIllegalFunctionCall);
}

EnvelopeSettings ReadEnvelopeSettings(const Text& path) {
  EnvelopeSettings s;
  OpenInputFile(path, kSettingsFile);
  ReadFields(kSettingsFile, {&s.font_style, &s.top_lines, &s.left_margin});
  CloseFile(kSettingsFile);
  return s;
}

void PrintEnvelope(const NameRecord& record) {
  PrintEnvelope(record, ReadEnvelopeSettings());
}

void PrintEnvelope(const NameRecord& record, const EnvelopeSettings& settings) {
  ProcessChannel channel;
  SendEnvelope(channel, record, settings);
}

Text EnvelopeJob(const NameRecord& record, const EnvelopeSettings& settings) {
  Text job;
  PrinterChannel channel(
      [&job]() -> std::unique_ptr<PrinterDevice> { return std::make_unique<JobDevice>(job); });
  SendEnvelope(channel, record, settings);
  channel.Close();
  return job;
}

}  // namespace tavex
