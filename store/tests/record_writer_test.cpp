#include "store/record_writer.h"

#include <gtest/gtest.h>

#include <random>

#include "console/base/fatal.h"
#include "read_back.h"
#include "store/names_store.h"

namespace tavex {
namespace {

using testing::ReadAllFields;
using testing::ReadAllLines;

NameRecord RecordWith(int index, const Text& field) {
  NameRecord r{"Name", "Street", "Town", "Region", "Land"};
  FieldOf(r, index) = field;
  return r;
}

// What a record's line needs: one line of TAVFIND's line count and no LF either (another
// editor's line end, and TAVKEY's sign of a file to convert), and ReadFields giving back the
// five fields exactly.
bool ReadsBackAsRecord(const std::string& line, const NameRecord& r) {
  if (line.find('\n') != line.size() - 1) return false;
  std::vector<std::string> fields;
  try {
    fields = ReadAllFields(line);
  } catch (const ProgramEnd& end) {
    // Blanks left before the data ends: the reader fails with "Input past end of file".
    EXPECT_EQ(end.code, 62);
    return false;
  }
  if (ReadAllLines(line).size() != 1 || fields.size() != 5) return false;
  for (int i = 0; i < 5; ++i) {
    if (fields[i] != FieldOf(r, i)) return false;
  }
  return true;
}

struct FormCase {
  const char* what;
  std::string field;
  FieldProblem problem;
  std::string written;  // for storable fields
};

void PrintTo(const FormCase& c, std::ostream* os) {
  *os << c.what;
}

class FormTable : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormTable, WritesOrRefusesTheField) {
  const FormCase& c = GetParam();
  EXPECT_EQ(FormOf(c.field).problem, c.problem);
  if (c.problem != FieldProblem::kNone) {
    EXPECT_NE(StorageNotice("Name", c.field), "");
    return;
  }
  EXPECT_EQ(EncodeField(c.field), c.written);
  EXPECT_EQ(StorageNotice("Name", c.field), "");
  for (int i = 0; i < 5; ++i) {
    const NameRecord r = RecordWith(i, c.field);
    EXPECT_TRUE(ReadsBackAsRecord(RecordLine(r), r)) << "field " << i << ": " << RecordLine(r);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, FormTable,
    ::testing::Values(
        FormCase{"plain", "Smith", FieldProblem::kNone, "Smith"},
        FormCase{"empty", "", FieldProblem::kNone, ""},
        FormCase{"inner blanks", "12 Main St", FieldProblem::kNone, "12 Main St"},
        FormCase{"comma", "Smith, J.", FieldProblem::kNone, "\"Smith, J.\""},
        FormCase{"leading blanks", "  x", FieldProblem::kNone, "\"  x\""},
        FormCase{"trailing blank", "x ", FieldProblem::kNone, "\"x \""},
        FormCase{"only blanks", "   ", FieldProblem::kNone, "\"   \""},
        FormCase{"inner quote", "5\" disk", FieldProblem::kNone, "5\" disk"},
        FormCase{"quote at the end", "say \"hi\"", FieldProblem::kNone, "say \"hi\""},
        FormCase{"high bytes", "M\x81ller \xE1", FieldProblem::kNone, "M\x81ller \xE1"},
        FormCase{"tilde, the byte below DEL", "a~", FieldProblem::kNone, "a~"},
        FormCase{"leading quote", "\"Bud\" Smith", FieldProblem::kLeadingQuote, ""},
        FormCase{"quote and comma", "Smith, \"Bud\"", FieldProblem::kQuoteWithComma, ""},
        FormCase{"quote and blanks", " a\"b", FieldProblem::kQuoteWithBlanks, ""},
        FormCase{"nul", std::string("a\0b", 3), FieldProblem::kByte, ""},
        FormCase{"end mark", "a\x1A", FieldProblem::kByte, ""},
        FormCase{"cr", "a\rb", FieldProblem::kByte, ""},
        FormCase{"lf", "a\nb", FieldProblem::kByte, ""},
        // The reader keeps these, but on the printer they act: FF ejects the envelope, ESC
        // starts a command, and a TAB jumps to a tab stop the screen knows nothing of.
        FormCase{"leading tab", "\tx", FieldProblem::kByte, ""},
        FormCase{"inner tab", "x\ty", FieldProblem::kByte, ""},
        FormCase{"escape",
                 "Arrow \x1B"
                 "E Bob",
                 FieldProblem::kByte, ""},
        FormCase{"bell", "a\x07", FieldProblem::kByte, ""},
        FormCase{"form feed", "Ann \x0C Lee", FieldProblem::kByte, ""},
        FormCase{"shift out", "\x0E", FieldProblem::kByte, ""},
        FormCase{"unit separator", "\x1F", FieldProblem::kByte, ""},
        FormCase{"del", "a\x7F", FieldProblem::kByte, ""}),
    [](const auto& info) {
      std::string n = info.param.what;
      for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

TEST(StorageNotice, NamesTheFieldAndTheCharacter) {
  EXPECT_EQ(StorageNotice("Address #2", "a\x1A"),
            "Address #2 cannot hold the character 1Ah (Ctrl+Z)");
  EXPECT_EQ(StorageNotice("Name", "\"x"), "Name cannot begin with a double quote");
  EXPECT_EQ(StorageNotice("Name", "a,\"b"), "Name cannot hold a double quote and a comma together");
  Text notice;
  EXPECT_EQ(UnstorableField(RecordWith(3, "x\r"), &notice), 3);
  EXPECT_EQ(notice, "Address #3 cannot hold the character 0Dh (CR)");
  EXPECT_EQ(StorageNotice("Name",
                          "Arrow \x1B"
                          "E"),
            "Name cannot hold the character 1Bh (ESC)");
  EXPECT_EQ(StorageNotice("Address #1", "\x7F"), "Address #1 cannot hold the character 7Fh (DEL)");
  EXPECT_EQ(StorageNotice("Address #4", "a\tb"), "Address #4 cannot hold the character 09h (TAB)");
  EXPECT_EQ(UnstorableField(RecordWith(0, "ok")), -1);
}

// Random fields of the bytes that matter to the reader. Every accepted field reads back
// exactly; for every refused one, neither the bare nor the quoted form does.
TEST(RecordLine, RandomFieldsReadBackOrHaveNoForm) {
  std::mt19937 rng(20261222);
  const std::string common = "ab Z9,,\"\"  \t";
  auto random_field = [&] {
    std::string f;
    const int length = std::uniform_int_distribution<int>(0, 8)(rng);
    for (int i = 0; i < length; ++i) {
      const int pick = std::uniform_int_distribution<int>(0, 99)(rng);
      if (pick < 70) {
        f += common[pick % common.size()];
      } else if (pick < 90) {
        f += static_cast<char>(std::uniform_int_distribution<int>(0x80, 0xFF)(rng));
      } else if (pick < 97) {
        f += static_cast<char>(std::uniform_int_distribution<int>(0x21, 0x7E)(rng));
      } else {
        f += "\0\x1A\r\n"[pick - 97 + (i % 2)];
      }
    }
    return f;
  };
  int accepted = 0;
  int refused = 0;
  for (int round = 0; round < 3000; ++round) {
    NameRecord r;
    for (int i = 0; i < 5; ++i) FieldOf(r, i) = random_field();
    const int bad = UnstorableField(r);
    if (bad < 0) {
      ++accepted;
      const std::string line = RecordLine(r);
      ASSERT_TRUE(ReadsBackAsRecord(line, r)) << line;
      // TAVKEY's own reading of the line agrees with TAVFIND's.
      const NamesFile parsed = ParseNames(line);
      ASSERT_EQ(parsed.lines.size(), 1u);
      ASSERT_EQ(parsed.lines[0].fields, ReadAllFields(line)) << line;
      continue;
    }
    ++refused;
    const Text& field = FieldOf(r, bad);
    const FieldForm form = FormOf(field);
    // A TAB reads back, but is refused all the same for what it does on the printer.
    if (form.problem == FieldProblem::kByte && form.byte == '\t') continue;
    for (const std::string& form : {field, "\"" + field + "\""}) {
      const NameRecord probe = RecordWith(2, field);
      const std::string line = "Name,Street," + form + ",Region,Land\r\n";
      EXPECT_FALSE(ReadsBackAsRecord(line, probe)) << "refused but readable: " << line;
    }
  }
  // Both kinds of field must have turned up for the test to mean anything.
  EXPECT_GT(accepted, 100);
  EXPECT_GT(refused, 100);
}

// Every LF without a CR before it gets one, also where the CR ended the block before.
TEST(WithCrLf, PutsACrBeforeEveryBareLf) {
  struct Case {
    const char* bytes;
    char before;
    const char* converted;
  } const cases[] = {
      {"a\nb\r\nc\n", '\0', "a\r\nb\r\nc\r\n"},
      {"\n\n", '\0', "\r\n\r\n"},
      {"\r\r\n\r", '\0', "\r\r\n\r"},
      {"\nx", '\r', "\nx"},
      {"\nx", 'x', "\r\nx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithCrLf(c.bytes, c.before), c.converted) << c.bytes << " after " << int{c.before};
  }
}

}  // namespace
}  // namespace tavex
