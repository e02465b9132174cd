#include "names/envelope.h"

#include "console/data_files.h"
#include "console/fatal.h"
#include "console/printer.h"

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

// A printer command byte by byte, the last one with the line end.
void SendCommand(const Text& bytes) {
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) PrintText(bytes.substr(i, 1));
  PrintLine(bytes.substr(bytes.size() - 1));
}

}  // namespace

EnvelopeSettings ReadEnvelopeSettings() {
  EnvelopeSettings s;
  OpenInputFile("env.dat", kSettingsFile);
  ReadFields(kSettingsFile, {&s.font_style, &s.top_lines, &s.left_margin});
  CloseFile(kSettingsFile);
  return s;
}

void PrintEnvelope(const NameRecord& record) {
  PrintEnvelope(record, ReadEnvelopeSettings());
}

void PrintEnvelope(const NameRecord& record, const EnvelopeSettings& settings) {
  if (settings.top_lines >= kTopLinesLimit) FatalError(ErrorCode::kIllegalFunctionCall);

  const bool proportional = TextEquals(UpperCase(settings.font_style), "PROPORTIONAL");
  PrintLine(FontCommand(proportional ? "1" : "0", "P"));
  PrintLine(FontCommand(proportional ? "4101" : "3", "T"));
  SendCommand(CharOfCode(kEsc) + "&l1O");

  for (float line = 1; line <= settings.top_lines; line += 1) PrintLine("");

  PrintText(CharOfCode(kEsc));
  PrintText("&");
  PrintText("a");
  PrintNumber(settings.left_margin);
  PrintLine("L");

  for (const FieldInfo& field : kFields) PrintLine(record.*field.member);

  SendCommand(CharOfCode(kEsc) + "&l0H");
  SendCommand(CharOfCode(kEsc) + "E");
}

}  // namespace tavex
