// No control byte reaches names.dat, whatever brings it: each import format, with each way it
// can carry one (raw, quoted-printable, a CHARSET of code page 437 or UTF-7), and typing in
// TAVKEY. A glyph that shares a control's byte is transliterated or refused, with the reason.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <deque>
#include <optional>
#include <sstream>
#include <vector>

#include "console/keys/key_decoder.h"
#include "console/testing/fake_terminal.h"
#include "console/testing/temp_dir.h"
#include "programs/tavkey/entry_screens.h"
#include "programs/tavkey/exchange_command.h"
#include "programs/tavkey/typing.h"

namespace tavex {
namespace {

using testing::TempDir;

enum class Via { kCsv, kVCard30, kVCard40, kQuotedPrintable, kCp437, kUtf7, kAbook, kTyped };

const char* NameOf(Via via) {
  switch (via) {
    case Via::kCsv:
      return "csv";
    case Via::kVCard30:
      return "vcard30";
    case Via::kVCard40:
      return "vcard40";
    case Via::kQuotedPrintable:
      return "vcard21_quoted_printable";
    case Via::kCp437:
      return "vcard21_charset_cp437";
    case Via::kUtf7:
      return "vcard_charset_utf7";
    case Via::kAbook:
      return "abook";
    case Via::kTyped:
      return "typed";
  }
  return "";
}

// What a name holding the text becomes: stored as `stored` (the name field of names.dat,
// code page 437), or refused (nullptr), with `reason` in the report or notice when one is due.
struct Row {
  std::string name;
  Via via;
  std::string text;  // UTF-8, between "Ann " and " Lee"
  const char* stored;
  const char* reason;
};

void PrintTo(const Row& r, std::ostream* os) {
  *os << r.name;
}

// The text in another character set by glibc's iconv, as a phone would write it; nothing
// when the set has no form for it.
std::optional<std::string> Encoded(const std::string& utf8, const char* charset) {
  const iconv_t cd = iconv_open(charset, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(utf8.size() * 8 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* to = out.data();
  std::size_t to_left = out.size();
  const bool ok = iconv(cd, &in, &in_left, &to, &to_left) != static_cast<std::size_t>(-1) &&
                  iconv(cd, nullptr, nullptr, &to, &to_left) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - to_left);
  return out;
}

std::optional<std::string> ImportFile(Via via, const std::string& name) {
  const auto card = [](const std::string& version, const std::string& fn) {
    return "BEGIN:VCARD\r\nVERSION:" + version + "\r\n" + fn + "\r\nEND:VCARD\r\n";
  };
  switch (via) {
    case Via::kCsv:
      return "Name,City\r\n\"" + name + "\",Here\r\n";
    case Via::kVCard30:
      return card("3.0", "FN:" + name);
    case Via::kVCard40:
      return card("4.0", "FN:" + name);
    case Via::kQuotedPrintable: {
      std::string qp;
      for (const char c : name) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "=%02X", static_cast<unsigned char>(c));
        qp += hex;
      }
      return card("2.1", "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:" + qp);
    }
    case Via::kCp437: {
      const auto bytes = Encoded(name, "CP437");
      if (!bytes) return std::nullopt;
      return card("2.1", "FN;CHARSET=CP437:" + *bytes);
    }
    case Via::kUtf7: {
      const auto bytes = Encoded(name, "UTF-7");
      if (!bytes) return std::nullopt;
      return card("2.1", "FN;CHARSET=UTF-7:" + *bytes);
    }
    case Via::kAbook:
      return "# abook addressbook file\n\n[format]\nprogram=abook\nversion=0.6.1\n\n[0]\nname=" +
             name + "\n";
    case Via::kTyped:
      break;
  }
  return std::nullopt;
}

struct Case {
  const char* name;
  const char* text;
  const char* stored;  // nullptr: refused
  const char* reason;
};

// What outside text may hold, for every import format.
const Case kImported[] = {
    {"esc", "\x1b", nullptr, "1Bh (ESC)"},
    {"printer_job_language", "\x1b%-12345X@PJL", nullptr, "1Bh (ESC)"},
    {"bel", "\x07", nullptr, "07h (BEL)"},
    {"bs", "\x08", nullptr, "08h (BS)"},
    {"ff", "\x0c", nullptr, "0Ch (FF)"},
    {"so", "\x0e", nullptr, "0Eh (SO)"},
    {"del", "\x7f", nullptr, "7Fh (DEL)"},
    {"tab", "\t", "Ann   Lee", "converted"},
    {"female_sign", "♀", nullptr, "0Ch (FF)"},
    {"beamed_notes", "♫", nullptr, "0Eh (SO)"},
    {"house", "⌂", nullptr, "7Fh (DEL)"},
    {"section_sign", "§", nullptr, "15h (NAK)"},
    {"left_arrow", "←", "Ann <- Lee", "converted"},
    {"smiley", "☺", "Ann :) Lee", "converted"},
};

// What typing can bring: control keys the line editor puts into the field as they are, and
// characters the terminal hands to the typing hook.
const Case kTypedCases[] = {
    {"ctrl_a", "\x01", nullptr, "01h (SOH)"},
    {"ctrl_o", "\x0f", nullptr, "0Fh (SI)"},
    {"ctrl_z", "\x1a", nullptr, "1Ah (Ctrl+Z)"},
    {"del", "\x7f", nullptr, "7Fh (DEL)"},
    {"female_sign", "♀", "Ann  Lee", "U+2640 would be the control byte 0Ch"},
    {"house", "⌂", "Ann  Lee", "U+2302 would be the control byte 7Fh"},
    {"left_arrow", "←", "Ann <- Lee", nullptr},
    {"smiley", "☺", "Ann :) Lee", nullptr},
};

std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (const Via via : {Via::kCsv, Via::kVCard30, Via::kVCard40, Via::kQuotedPrintable, Via::kCp437,
                        Via::kUtf7, Via::kAbook}) {
    for (const Case& c : kImported) {
      // Code page 437 as iconv knows it has no glyphs at the control bytes: a file in it
      // holds the byte itself, which is the raw control's row.
      if (via == Via::kCp437 && !Encoded(c.text, "CP437")) continue;
      rows.push_back({std::string(NameOf(via)) + "_" + c.name, via, c.text, c.stored, c.reason});
    }
  }
  for (const Case& c : kTypedCases) {
    rows.push_back({std::string("typed_") + c.name, Via::kTyped, c.text, c.stored, c.reason});
  }
  return rows;
}

// The terminal double with a character decoded when it is read, as the real terminal hands a
// character it cannot deliver as a key to the typing hook.
class TypingTerminal : public testing::RecordingTerminal {
 public:
  static constexpr Key kDecode = ScanKey(0xFE);

  Key WaitKey() override {
    Key k = RecordingTerminal::WaitKey();
    if (k != kDecode) return k;
    const std::string bytes = CurrentTypingHook()(pending.front());
    pending.pop_front();
    if (bytes.empty()) return ScanKey(scan::kRefusedCharacter);
    for (std::size_t i = bytes.size(); i > 1; --i) {
      keys.push_front(CharKey(static_cast<std::uint8_t>(bytes[i - 1])));
    }
    return CharKey(static_cast<std::uint8_t>(bytes[0]));
  }
  void TypeUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
      const auto b = static_cast<std::uint8_t>(text[i]);
      if (b < 0x80) {
        Press(CharKey(b));
        ++i;
        continue;
      }
      const std::size_t n = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      char32_t ch = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
      for (std::size_t k = 1; k < n; ++k) ch = (ch << 6) | (text[i + k] & 0x3F);
      pending.push_back(ch);
      Press(kDecode);
      i += n;
    }
  }

  std::deque<char32_t> pending;
};

class ControlBytes : public ::testing::TestWithParam<Row>,
                     public testing::BasicConsoleFixture<TypingTerminal> {
 protected:
  // TAVKEY's A: the name typed, a refused line cleared and typed again as "x", saved.
  void TypeAndSave(const Row& row) {
    terminal.Type("a");
    terminal.TypeUtf8("Ann " + row.text + " Lee");
    terminal.Type("\r");
    if (row.reason != nullptr) {
      // Offered again with the notice: to be mended, or taken as it is now.
      if (row.stored == nullptr) terminal.Type("\x1bx");
      terminal.Type("\r");
    }
    terminal.Type("\r\r\r\r");
    terminal.Type("sy d");
    EnableTransliteratedTyping();  // as tavkey's start does
    RunEntrySession(dir.path());
    SetTypingHook(nullptr);
    EXPECT_TRUE(terminal.keys.empty()) << terminal.keys.size() << " keys left over";
    if (row.reason != nullptr) {
      EXPECT_NE(terminal.Showing(22, row.reason), nullptr) << "no notice: " << row.reason;
    }
  }

  TempDir dir;
};

TEST_P(ControlBytes, NeverReachNamesDat) {
  const Row& row = GetParam();
  std::string report;
  if (row.via == Via::kTyped) {
    TypeAndSave(row);
  } else {
    dir.Write("in", *ImportFile(row.via, "Ann " + row.text + " Lee"));
    std::ostringstream out, err;
    // The cards hold a name alone: brought in, not skipped for want of an address.
    const int status =
        RunExchangeCommand({"--import", dir.File("in"), "--keep-empty"}, dir.path(), out, err);
    report = out.str() + err.str();
    EXPECT_EQ(status, row.stored ? kExitDone : kExitPartial) << report;
    if (row.stored == nullptr) {
      EXPECT_NE(report.find(": refused (Ann "), std::string::npos) << report;
    }
    EXPECT_NE(report.find(row.reason), std::string::npos) << report;
  }
  const std::string names = dir.Exists("names.dat") ? dir.Read("names.dat") : "";
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto b = static_cast<unsigned char>(names[i]);
    const bool line_end = names.compare(i, 2, "\r\n") == 0 || (b == '\n' && i > 0);
    EXPECT_TRUE(line_end || (b >= 0x20 && b != 0x7F))
        << "byte " << int{b} << " at " << i << " of names.dat\n"
        << report;
  }
  const std::string name = names.substr(0, names.find_first_of(",\r"));
  if (row.via == Via::kTyped) {
    EXPECT_EQ(name, row.stored ? row.stored : "x");
  } else {
    EXPECT_EQ(name, row.stored ? row.stored : "") << report;
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, ControlBytes, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tavex
