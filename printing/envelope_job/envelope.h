// The envelope of a record: a PCL job on the printer channel, laid out by the settings of
// env.dat.
#pragma once

#include "console/base/text.h"
#include "console/files/data_files.h"
#include "names/record.h"

namespace tavex {

// The file number env.dat is read under while an envelope is printed.
inline constexpr FileNumber kSettingsFile = 2;

struct EnvelopeSettings {
  Text font_style;  // PROPORTIONAL (any case) for the proportional face, else fixed pitch
  float top_lines = 0;
  float left_margin = 0;
};

// Reads env.dat of the current directory (or the settings file at path); faults end the
// program through FatalError.
EnvelopeSettings ReadEnvelopeSettings(const Text& path = "env.dat");

// Refuses with error 5 settings no envelope can be printed with: from 16777216 (2^24) empty
// lines above the address on, the loop that prints them can no longer count them. Printing and
// tavex --check both ask here.
void CheckPrintable(const EnvelopeSettings& settings);

// Reads env.dat afresh and prints the record's envelope.
void PrintEnvelope(const NameRecord& record);
// Prints the record's envelope with settings already read.
void PrintEnvelope(const NameRecord& record, const EnvelopeSettings& settings);

// The bytes PrintEnvelope hands the printer for the record, the channel's line ends and line
// breaks included, without printing them (to draw the envelope).
Text EnvelopeJob(const NameRecord& record, const EnvelopeSettings& settings);

}  // namespace tavex
