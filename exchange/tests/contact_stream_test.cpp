// The readers take their text a block at a time: whatever the block, cutting a line, a CR LF,
// a quoted cell or a UTF-8 or UTF-16 character anywhere, they give the contacts and the fault
// that reading the text in one piece gives.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/testing/test_text.h"
#include "exchange/contact_reader.h"
#include "exchange/input_error.h"

namespace tavex {
namespace {

using namespace std::string_literals;
using testing::Utf16Le;

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// What a reading gives: the format and the contacts, or the fault.
std::vector<std::string> Reading(const std::string& bytes, std::size_t block,
                                 const ReadSettings& settings = {}) {
  BytesInMemory source(bytes);
  std::vector<std::string> out;
  try {
    const ContactInput input(source, settings, block);
    out.push_back(std::string(FormatName(input.format())) + " " + input.charset() +
                  (input.guessed() ? " guessed" : ""));
    input.ForEach([&](const Contact& c) {
      out.push_back(EveryPartOf(c));
      return true;
    });
    out.push_back("count " + std::to_string(input.Count()));
  } catch (const InputError& e) {
    out.push_back("fault at line " + std::to_string(e.line()) + ": " + e.what());
  }
  return out;
}

// A small generator with a fixed seed, so that a failure is the same each run.
class Generator {
 public:
  explicit Generator(std::uint32_t seed) : state_(seed) {}
  std::uint32_t Below(std::uint32_t n) {
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 8) % n;
  }
  const char* Of(const std::vector<const char*>& choices) {
    return choices[Below(static_cast<std::uint32_t>(choices.size()))];
  }

 private:
  std::uint32_t state_;
};

const std::vector<const char*> kNames = {
    "Ann Lee",     "\xC5\x81ukasz Wi\xC5\x9Bniewski",  "\xE6\x9D\x8E\xE5\xB0\x8F\xE9\xBE\x8D",
    "Jos\xC3\xA9", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "O\"Neil, Pat"};
const std::vector<const char*> kEnds = {"\r\n", "\n", "\r"};

// vCards of every version, their lines folded at random places (inside characters too), with
// quoted-printable soft breaks, declared character sets, labels and preferred addresses.
std::string GeneratedCards(std::uint32_t seed, int cards) {
  Generator g(seed);
  std::string out;
  for (int i = 0; i < cards; ++i) {
    const std::string end = g.Of(kEnds);
    std::vector<std::string> lines = {"BEGIN:VCARD", "VERSION:3.0",
                                      std::string("FN:") + g.Of(kNames) + " " + std::to_string(i)};
    if (g.Below(2)) lines.push_back("N:Doe;Jane;Q.;Dr.;PhD");
    if (g.Below(3) == 0) lines.push_back("item1.ORG:ACME\\, Inc.;Sales");
    lines.push_back("PHOTO;ENCODING=BASE64;TYPE=JPEG:" + std::string(g.Below(300), 'Q'));
    lines.push_back("ADR;TYPE=work:;;1 Work Rd;Worktown;;12345;DE");
    lines.push_back(std::string("ADR;TYPE=home") + (g.Below(2) ? ",pref" : "") +
                    ":;Apt 3;12 Main St\\nRear;Springfield;IL;62704;USA");
    if (g.Below(4) == 0) lines.push_back("LABEL;TYPE=home:12 Main St\\nSpringfield");
    if (g.Below(4) == 0) {
      lines.push_back("NOTE;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:caf=E9 =");
      lines.push_back("au lait");
    }
    if (g.Below(5) == 0) lines.push_back("");
    lines.push_back("END:VCARD");
    for (const std::string& line : lines) {
      std::string folded = line;
      // A fold anywhere after the first byte: CR LF and a blank, taken out again in reading.
      if (folded.size() > 2 && g.Below(3) == 0 && !folded.ends_with("=")) {
        folded.insert(1 + g.Below(static_cast<std::uint32_t>(folded.size() - 1)), end + " ");
      }
      out += folded + end;
    }
  }
  return out;
}

// CSV rows with quoted line breaks and quotes, empty rows, blank and filled cells past the
// header, in one of the separators.
std::string GeneratedRows(std::uint32_t seed, int rows, char separator) {
  Generator g(seed);
  const std::string s(1, separator);
  std::string out = "Name" + s + "Street" + s + "City" + s + "Postcode" + s + "Country\r\n";
  for (int i = 0; i < rows; ++i) {
    const std::string end = g.Of(kEnds);
    std::string name = g.Of(kNames) + std::string(" ") + std::to_string(i);
    std::string quoted = "\"";
    for (const char c : name) quoted += c == '"' ? "\"\"" : std::string(1, c);
    quoted += "\"";
    const char* street = g.Of({"1 Elm St", "\"12 Main St\r\nRear\"", "\"A \"\"B\"\" C\"", ""});
    out += (g.Below(2) ? quoted : name) + s + street + s + "Town" + s + "6270" +
           std::to_string(i % 10) + s + g.Of({"USA", "Deutschland", "", "FR"});
    if (g.Below(8) == 0) out += s + " ";
    if (g.Below(20) == 0) out += s + "stray";
    out += end;
    if (g.Below(10) == 0) out += s + s + s + s + end;
  }
  return out;
}

struct StreamCase {
  std::string name;
  std::string bytes;
  ReadSettings settings;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<StreamCase> Cases() {
  std::vector<StreamCase> cases;
  const std::string data = TAVEX_EXCHANGE_TESTDATA;
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    const std::string file = entry.path().filename().string();
    if (file.ends_with(".names.dat") || file.ends_with(".report")) continue;
    cases.push_back({file, Slurp(entry.path()), {}});
  }
  const std::string cards = GeneratedCards(7, 60);
  const std::string rows = GeneratedRows(11, 80, ',');
  cases.push_back({"generated_cards", cards, {}});
  cases.push_back({"generated_cards_read_as_latin2", cards, {"ISO-8859-2"}});
  cases.push_back({"generated_rows", rows, {}});
  cases.push_back({"generated_rows_semicolons", GeneratedRows(13, 80, ';'), {}});
  cases.push_back(
      {"generated_rows_tabs_with_bom", "\xEF\xBB\xBF" + GeneratedRows(17, 80, '\t'), {}});
  cases.push_back({"generated_rows_windows_1252", rows + "Ren\xE9,1 Rue,Paris,75002,FR\r\n", {}});
  cases.push_back({"utf16_rows", Utf16Le("Name\tCity\r\nA\tB\r\nC\t\"D\r\nE\"\r\n"), {}});
  // Faults far in, after many contacts, and at the very end.
  cases.push_back({"card_without_end", cards + "BEGIN:VCARD\r\nFN:x\r\n", {}});
  cases.push_back(
      {"bad_utf8_in_a_late_card", cards + "BEGIN:VCARD\r\nFN:Ren\xE9\r\nEND:VCARD\r\n", {}});
  cases.push_back(
      {"a_line_that_is_no_property", cards + "BEGIN:VCARD\r\nnothing\r\nEND:VCARD\r\n", {}});
  cases.push_back({"unclosed_quote_at_the_end", rows + "A,\"1 Elm St\r\n", {}});
  cases.push_back({"nul_far_in", rows + "A,B\0,C\r\n"s, {}});
  cases.push_back({"bad_utf8_after_a_bom", "\xEF\xBB\xBF" + rows + "A,\xFF\r\n", {}});
  cases.push_back({"utf16_cut_in_a_character", Utf16Le("Name\r\nA\r\n") + "\x41", {}});
  cases.push_back({"not_in_the_charset", rows + "A,\x82\r\n", {"SHIFT_JIS"}});
  cases.push_back({"cr_at_the_end", "Name\rA\r", {}});
  return cases;
}

class StreamedReading : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamedReading, IsTheSameForEveryBlock) {
  const StreamCase& c = GetParam();
  const std::vector<std::string> whole = Reading(c.bytes, c.bytes.size() + 1, c.settings);
  for (const std::size_t block : {1, 2, 3, 5, 64, 1000}) {
    EXPECT_EQ(Reading(c.bytes, block, c.settings), whole) << "block " << block;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, StreamedReading, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                           std::string name;
                           for (const char c : info.param.name) {
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace tavex
