// How a NameRecord is written as one line of names.dat, so that ReadFields gives back every
// field exactly and TAVFIND's line count still equals the record count; and the CR LF line
// ends a file of another editor is converted to.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "console/base/text.h"
#include "names/record.h"

namespace tavex {

enum class FieldProblem {
  kNone,
  kByte,             // a control byte: 00h is dropped, 1Ah ends the data, CR and LF end a
                     // line, and every other one acts on the printer (FF ejects, ESC starts
                     // a command)
  kLeadingQuote,     // the reader takes it as an opening quote whatever follows
  kQuoteWithComma,   // needs quotes, and a quote inside would close them
  kQuoteWithBlanks,  // leading or trailing blanks need quotes, likewise
};

struct FieldForm {
  FieldProblem problem = FieldProblem::kNone;
  bool quoted = false;
  std::uint8_t byte = 0;  // for kByte: the byte that cannot be stored
};

FieldForm FormOf(const Text& field);

// The field as it goes into the file; only for fields whose problem is kNone.
Text EncodeField(const Text& field);

// "" when the field can be stored, else a notice naming the character that cannot be.
Text StorageNotice(const Text& label, const Text& field);

// The first field of the record that cannot be stored (-1 when all can), and its notice.
int UnstorableField(const NameRecord& record, Text* notice = nullptr);

// The five fields, comma-separated, ended by CR LF. Only for records every field of which
// can be stored.
Text RecordLine(const NameRecord& record);

// The bytes with a CR put before every LF that has none; `before` is the byte before them, so
// that a file can be converted a block at a time.
Text WithCrLf(std::string_view bytes, char before = '\0');

}  // namespace tavex
