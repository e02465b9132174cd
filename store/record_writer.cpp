#include "store/record_writer.h"

#include <cstdio>

namespace tavex {

FieldForm FormOf(const Text& field) {
  FieldForm form;
  bool has_quote = false;
  bool has_comma = false;
  for (const char c : field) {
    const auto b = static_cast<std::uint8_t>(c);
    if (IsControlByte(b)) {
      form.problem = FieldProblem::kByte;
      form.byte = b;
      return form;
    }
    has_quote |= b == '"';
    has_comma |= b == ',';
  }
  if (field.empty()) return form;
  if (field.front() == '"') {
    form.problem = FieldProblem::kLeadingQuote;
    return form;
  }
  // The reader skips leading blanks, strips trailing ones, and ends an unquoted field at a
  // comma; inside quotes all of these survive.
  const bool blanks = field.front() == ' ' || field.back() == ' ';
  if (!has_comma && !blanks) return form;
  if (has_quote) {
    form.problem = has_comma ? FieldProblem::kQuoteWithComma : FieldProblem::kQuoteWithBlanks;
    return form;
  }
  form.quoted = true;
  return form;
}

Text EncodeField(const Text& field) {
  return FormOf(field).quoted ? "\"" + field + "\"" : field;
}

Text StorageNotice(const Text& label, const Text& field) {
  const FieldForm form = FormOf(field);
  switch (form.problem) {
    case FieldProblem::kNone:
      return "";
    case FieldProblem::kByte: {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02Xh", form.byte);
      return label + " cannot hold the character " + hex + " (" + ControlByteName(form.byte) + ")";
    }
    case FieldProblem::kLeadingQuote:
      return label + " cannot begin with a double quote";
    case FieldProblem::kQuoteWithComma:
      return label + " cannot hold a double quote and a comma together";
    case FieldProblem::kQuoteWithBlanks:
      return label + " cannot hold a double quote and blanks at either end";
  }
  return "";
}

int UnstorableField(const NameRecord& record, Text* notice) {
  for (int i = 0; i < kFieldCount; ++i) {
    Text n = StorageNotice(kFields[i].label, FieldOf(record, i));
    if (!n.empty()) {
      if (notice) *notice = n;
      return i;
    }
  }
  return -1;
}

Text RecordLine(const NameRecord& record) {
  Text line;
  for (int i = 0; i < kFieldCount; ++i) {
    if (i > 0) line += ',';
    line += EncodeField(FieldOf(record, i));
  }
  return line + "\r\n";
}

Text WithCrLf(std::string_view bytes, char before) {
  Text out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    if (c == '\n' && before != '\r') out += '\r';
    out += c;
    before = c;
  }
  return out;
}

}  // namespace tavex
