#include "console/keys/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

// Last: it defines a macro for every capability name.
#include <term.h>

namespace tavex {
namespace {

using Kind = DecodeResult::Kind;

// Key strings as xterm's terminfo entry has them.
const std::map<std::string, std::string> kXterm = {
    {"kcub1", "\x1bOD"},    {"kcuf1", "\x1bOC"},   {"kcuu1", "\x1bOA"},   {"kcud1", "\x1bOB"},
    {"khome", "\x1bOH"},    {"kend", "\x1bOF"},    {"kich1", "\x1b[2~"},  {"kdch1", "\x1b[3~"},
    {"kpp", "\x1b[5~"},     {"knp", "\x1b[6~"},    {"kbs", "\x7f"},       {"kcbt", "\x1b[Z"},
    {"kf1", "\x1bOP"},      {"kf5", "\x1b[15~"},   {"kf12", "\x1b[24~"},  {"kf13", "\x1b[1;2P"},
    {"kf17", "\x1b[15;2~"}, {"kf25", "\x1b[1;5P"}, {"kf49", "\x1b[1;3P"}, {"kLFT5", "\x1b[1;5D"},
    {"kNXT5", "\x1b[6;5~"}, {"kent", "\x1bOM"},
};

KeyDecoder MakeDecoder(const std::map<std::string, std::string>& caps = kXterm,
                       InputEncoding encoding = {}) {
  return KeyDecoder(BuildKeyTable([&](const char* name) -> const char* {
                      const auto it = caps.find(name);
                      return it == caps.end() ? nullptr : it->second.c_str();
                    }),
                    encoding);
}

// Feeds the bytes in pieces of `piece` bytes the way the terminal's reader does: decode
// what is there, wait for more on Partial, and settle what is left once input stops.
std::vector<Key> Feed(const KeyDecoder& decoder, const std::string& bytes, std::size_t piece) {
  std::vector<Key> keys;
  std::string buffer;
  auto drain = [&](bool settled) {
    while (!buffer.empty()) {
      const DecodeResult r = decoder.Decode(buffer, settled);
      if (r.kind == Kind::Partial) {
        EXPECT_FALSE(settled) << "a settled decode answered Partial";
        return;
      }
      EXPECT_GT(r.used, 0u);
      if (r.kind == Kind::Complete) keys.push_back(r.key);
      buffer.erase(0, r.used);
    }
  };
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    buffer += bytes.substr(at, piece);
    drain(false);
  }
  drain(true);
  return keys;
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<Key> keys;
};

const Case kCases[] = {
    {"letter", "a", {CharKey('a')}},
    {"enter is carriage return", "\r", {CharKey(13)}},
    {"line feed is ctrl+j", "\n", {CharKey(10)}},
    {"tab", "\t", {CharKey(9)}},
    {"terminfo backspace gives 8", "\x7f", {CharKey(8)}},
    {"ctrl+h is backspace too", "\x08", {CharKey(8)}},
    {"ctrl+c is a character", "\x03", {CharKey(3)}},
    {"ctrl+z", "\x1a", {CharKey(26)}},
    {"nul is ctrl+2", std::string(1, '\0'), {ScanKey(scan::kCtrl2)}},
    {"lone esc", "\x1b", {CharKey(27)}},
    {"left in keypad form", "\x1bOD", {ScanKey(scan::kLeft)}},
    {"left in the other form", "\x1b[D", {ScanKey(scan::kLeft)}},
    {"up, both forms", "\x1b[A\x1bOA", {ScanKey(scan::kUp), ScanKey(scan::kUp)}},
    {"home and end", "\x1b[H\x1b[4~", {ScanKey(scan::kHome), ScanKey(scan::kEnd)}},
    {"ins del pgup pgdn",
     "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
     {ScanKey(scan::kIns), ScanKey(scan::kDel), ScanKey(scan::kPgUp), ScanKey(scan::kPgDn)}},
    {"ctrl+left from terminfo", "\x1b[1;5D", {ScanKey(scan::kCtrlLeft)}},
    {"ctrl+right built in", "\x1b[1;5C", {ScanKey(scan::kCtrlRight)}},
    {"ctrl+home ctrl+end",
     "\x1b[1;5H\x1b[1;5F",
     {ScanKey(scan::kCtrlHome), ScanKey(scan::kCtrlEnd)}},
    {"ctrl+pgup ctrl+pgdn",
     "\x1b[5;5~\x1b[6;5~",
     {ScanKey(scan::kCtrlPgUp), ScanKey(scan::kCtrlPgDn)}},
    {"shift+tab", "\x1b[Z", {ScanKey(scan::kShiftTab)}},
    {"f1", "\x1bOP", {ScanKey(scan::kF1)}},
    {"f10 f11 f12",
     "\x1b[21~\x1b[23~\x1b[24~",
     {ScanKey(scan::kF1 + 9), ScanKey(scan::kF11), ScanKey(scan::kF12)}},
    {"shift+f1", "\x1b[1;2P", {ScanKey(scan::kShiftF1)}},
    {"shift+f5", "\x1b[15;2~", {ScanKey(scan::kShiftF1 + 4)}},
    {"ctrl+f1", "\x1b[1;5P", {ScanKey(scan::kCtrlF1)}},
    {"ctrl+f12", "\x1b[24;5~", {ScanKey(scan::kCtrlF12)}},
    {"alt+f4", "\x1b[1;3S", {ScanKey(scan::kAltF1 + 3)}},
    {"alt+f11", "\x1b[23;3~", {ScanKey(scan::kAltF11)}},
    {"linux console f1", "\x1b[[A", {ScanKey(scan::kF1)}},
    {"keypad in application mode", "\x1bOq\x1bOM\x1bOk", {CharKey('1'), CharKey(13), CharKey('+')}},
    {"alt+x", "\x1bx", {ScanKey(0x2D)}},
    {"alt+shift+x", "\x1bX", {ScanKey(0x2D)}},
    {"alt+q and alt+m", "\x1bq\x1bm", {ScanKey(0x10), ScanKey(0x32)}},
    {"alt+l", "\x1bl", {ScanKey(0x26)}},
    {"alt+o once settled", "\x1bO", {ScanKey(0x18)}},
    {"alt+1 alt+0", "\x1b\x31\x1b\x30", {ScanKey(scan::kAlt1), ScanKey(scan::kAlt1 + 9)}},
    {"alt+minus alt+equals", "\x1b-\x1b=", {ScanKey(scan::kAltMinus), ScanKey(scan::kAltEquals)}},
    {"alt+comma has no pc key", "\x1b,a", {CharKey('a')}},
    {"esc then enter", "\x1b\r", {CharKey(27), CharKey(13)}},
    {"utf-8 e acute", "\xc3\xa9", {CharKey(130)}},
    {"utf-8 box drawing", "\xe2\x95\x94", {CharKey(0xC9)}},
    {"character 437 lacks",
     "\xe2\x82\xac"
     "b",
     {CharKey('b')}},
    {"characters the keyboard never gives", "\xce\xb1\xe2\x89\xa1\xc2\xb2", {}},
    {"glyph of a control byte", "\xe2\x98\xba", {}},
    {"stray continuation byte", "\x80z", {CharKey('z')}},
    {"utf-8 cut short", "\xc3z", {CharKey('z')}},
    {"unknown sequence", "\x1b[99~x", {CharKey('x')}},
    {"alt+left has no pc key", "\x1b[1;3D", {}},
    {"mouse report", "\x1b[<0;10;5M", {}},
    {"keys in a row", "ab\x1b[Ac", {CharKey('a'), CharKey('b'), ScanKey(scan::kUp), CharKey('c')}},
};

TEST(KeyDecoder, TerminalBytesToPcKeys) {
  const KeyDecoder decoder = MakeDecoder();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Feed(decoder, c.bytes, c.bytes.size() + 1), c.keys);
  }
}

TEST(KeyDecoder, SequencesSplitAcrossReadsGiveTheSameKeys) {
  const KeyDecoder decoder = MakeDecoder();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Feed(decoder, c.bytes, 1), c.keys);
    EXPECT_EQ(Feed(decoder, c.bytes, 2), c.keys);
  }
}

TEST(KeyDecoder, PartialUntilSettled) {
  const KeyDecoder decoder = MakeDecoder();
  const char* const partials[] = {"\x1b",  "\x1b[",  "\x1b[1", "\x1b[1;5",
                                  "\x1bO", "\x1b[[", "\xc3",   "\xe2\x95"};
  for (const char* p : partials) {
    SCOPED_TRACE(p + 1);
    EXPECT_EQ(decoder.Decode(p).kind, Kind::Partial);
    EXPECT_NE(decoder.Decode(p, true).kind, Kind::Partial);
  }
  const DecodeResult esc = decoder.Decode("\x1b", true);
  EXPECT_EQ(esc.kind, Kind::Complete);
  EXPECT_EQ(esc.key, CharKey(27));
  EXPECT_EQ(esc.used, 1u);
}

TEST(KeyDecoder, ReportsHowManyBytesAKeyUsed) {
  const KeyDecoder decoder = MakeDecoder();
  const DecodeResult r = decoder.Decode("\x1b[1;5Dxyz");
  EXPECT_EQ(r.kind, Kind::Complete);
  EXPECT_EQ(r.key, ScanKey(scan::kCtrlLeft));
  EXPECT_EQ(r.used, 6u);
  const DecodeResult skip = decoder.Decode("\x1b[123;45Hq");
  EXPECT_EQ(skip.kind, Kind::NotAKey);
  EXPECT_EQ(skip.used, 9u);
}

TEST(KeyDecoder, NamesTheCharacterItCannotDeliver) {
  const KeyDecoder decoder = MakeDecoder();
  const std::pair<const char*, char32_t> cases[] = {
      {"\xe2\x82\xac", U'€'}, {"\xc5\x81", U'Ł'}, {"\xce\xb1", U'α'},  // withheld 224
      {"\xe2\x98\xba", U'☺'}, {"\x1b[99~", 0},    {"\x80", 0},
  };
  for (const auto& [bytes, ch] : cases) {
    const DecodeResult r = decoder.Decode(bytes, true);
    EXPECT_EQ(r.kind, Kind::NotAKey) << bytes;
    EXPECT_EQ(r.character, ch) << bytes;
  }
}

TEST(KeyDecoder, TerminalKeyStringsWinOverBuiltInForms) {
  auto caps = kXterm;
  caps["kf13"] = "\x1b[23~";  // a terminal whose Shift+F1 is what xterm sends for F11
  caps["kcub1"] = "\b";       // one byte: stays Backspace
  const KeyDecoder decoder = MakeDecoder(caps);
  EXPECT_EQ(Feed(decoder, "\x1b[23~", 1), std::vector<Key>{ScanKey(scan::kShiftF1)});
  EXPECT_EQ(Feed(decoder, "\b", 1), std::vector<Key>{CharKey(8)});
  EXPECT_EQ(Feed(decoder, "\x1b[D", 1), std::vector<Key>{ScanKey(scan::kLeft)});
}

TEST(KeyDecoder, WithoutTerminfoTheBuiltInFormsStillWork) {
  const KeyDecoder decoder = MakeDecoder({});
  EXPECT_EQ(Feed(decoder, "\x1bOD\x1b[3~\x7f", 1),
            (std::vector<Key>{ScanKey(scan::kLeft), ScanKey(scan::kDel), CharKey(127)}));
}

TEST(KeyDecoder, SingleByteLocale) {
  InputEncoding latin1{.utf8 = false};
  for (int b = 0xA0; b < 0x100; ++b) latin1.high_bytes[b - 0x80] = static_cast<char32_t>(b);
  const KeyDecoder decoder = MakeDecoder(kXterm, latin1);
  EXPECT_EQ(Feed(decoder, "\xe9\x85\xd1", 1), (std::vector<Key>{CharKey(130), CharKey(165)}));
}

// Key strings as rxvt-unicode's terminfo entry has them.
const std::map<std::string, std::string> kRxvtUnicode = {
    {"kcub1", "\x1b[D"},  {"kcuf1", "\x1b[C"},  {"kcuu1", "\x1b[A"},  {"kcud1", "\x1b[B"},
    {"khome", "\x1b[7~"}, {"kend", "\x1b[8~"},  {"kich1", "\x1b[2~"}, {"kdch1", "\x1b[3~"},
    {"kpp", "\x1b[5~"},   {"knp", "\x1b[6~"},   {"kbs", "\x7f"},      {"kcbt", "\x1b[Z"},
    {"kf1", "\x1b[11~"},  {"kf2", "\x1b[12~"},  {"kf3", "\x1b[13~"},  {"kf4", "\x1b[14~"},
    {"kf5", "\x1b[15~"},  {"kf6", "\x1b[17~"},  {"kf7", "\x1b[18~"},  {"kf8", "\x1b[19~"},
    {"kf9", "\x1b[20~"},  {"kf10", "\x1b[21~"}, {"kf11", "\x1b[23~"}, {"kf12", "\x1b[24~"},
    {"kf13", "\x1b[25~"}, {"kf14", "\x1b[26~"}, {"kf15", "\x1b[28~"}, {"kf16", "\x1b[29~"},
    {"kf17", "\x1b[31~"}, {"kf18", "\x1b[32~"}, {"kf19", "\x1b[33~"}, {"kf20", "\x1b[34~"},
    {"kLFT", "\x1b[d"},   {"kRIT", "\x1b[c"},   {"kUP", "\x1b[a"},    {"kDN", "\x1b[b"},
    {"kLFT5", "\x1bOd"},  {"kRIT5", "\x1bOc"},  {"kHOM5", "\x1b[7^"}, {"kEND5", "\x1b[8^"},
    {"kPRV5", "\x1b[5^"}, {"kNXT5", "\x1b[6^"}, {"kHOM", "\x1b[7$"},  {"kEND", "\x1b[8$"},
    {"kDC", "\x1b[3$"},   {"kIC", "\x1b[2$"},   {"kent", "\x1bOM"},
};

// What rxvt-unicode sends for the keys, as recorded from it.
TEST(KeyDecoder, RxvtUnicodeKeys) {
  const KeyDecoder decoder = MakeDecoder(kRxvtUnicode);
  const Case cases[] = {
      {"f1", "\x1b[11~", {ScanKey(scan::kF1)}},
      {"f11", "\x1b[23~", {ScanKey(scan::kF11)}},
      {"f12", "\x1b[24~", {ScanKey(scan::kF12)}},
      // Shift+F1 and Shift+F2 send what F11 and F12 send.
      {"shift+f3", "\x1b[25~", {ScanKey(scan::kShiftF1 + 2)}},
      {"shift+f10", "\x1b[34~", {ScanKey(scan::kShiftF1 + 9)}},
      {"shift+f11", "\x1b[23$", {ScanKey(scan::kShiftF11)}},
      {"shift+f12", "\x1b[24$", {ScanKey(scan::kShiftF12)}},
      {"ctrl+f1", "\x1b[11^", {ScanKey(scan::kCtrlF1)}},
      {"ctrl+f5", "\x1b[15^", {ScanKey(scan::kCtrlF1 + 4)}},
      {"ctrl+f10", "\x1b[21^", {ScanKey(scan::kCtrlF1 + 9)}},
      {"ctrl+f11", "\x1b[23^", {ScanKey(scan::kCtrlF11)}},
      {"ctrl+f12", "\x1b[24^", {ScanKey(scan::kCtrlF12)}},
      {"alt+f1", "\x1b\x1b[11~", {ScanKey(scan::kAltF1)}},
      {"alt+f10", "\x1b\x1b[21~", {ScanKey(scan::kAltF1 + 9)}},
      {"alt+f12", "\x1b\x1b[24~", {ScanKey(scan::kAltF12)}},
      {"alt+left has no pc key", "\x1b\x1b[D", {}},
      {"alt+right has no pc key", "\x1b\x1b[C", {}},
      {"alt+home has no pc key", "\x1b\x1b[7~", {}},
      {"alt+shift+f11 has no pc key", "\x1b\x1b[23$", {}},
      {"alt+a",
       "\x1b"
       "a",
       {ScanKey(0x1E)}},
      {"left", "\x1b[D", {ScanKey(scan::kLeft)}},
      {"shift+left", "\x1b[d", {ScanKey(scan::kLeft)}},
      {"shift+up", "\x1b[a", {ScanKey(scan::kUp)}},
      {"ctrl+left", "\x1bOd", {ScanKey(scan::kCtrlLeft)}},
      {"ctrl+right", "\x1bOc", {ScanKey(scan::kCtrlRight)}},
      {"ctrl+up has no pc key", "\x1bOa", {}},
      {"home end", "\x1b[7~\x1b[8~", {ScanKey(scan::kHome), ScanKey(scan::kEnd)}},
      {"ctrl+home ctrl+end", "\x1b[7^\x1b[8^", {ScanKey(scan::kCtrlHome), ScanKey(scan::kCtrlEnd)}},
      {"shift+home shift+end", "\x1b[7$\x1b[8$", {ScanKey(scan::kHome), ScanKey(scan::kEnd)}},
      {"ctrl+pgup ctrl+pgdn",
       "\x1b[5^\x1b[6^",
       {ScanKey(scan::kCtrlPgUp), ScanKey(scan::kCtrlPgDn)}},
      {"shift+del", "\x1b[3$", {ScanKey(scan::kDel)}},
      {"ctrl+del has no pc key", "\x1b[3^", {}},
      {"ctrl+shift+f1 has no pc key", "\x1b[11@", {}},
      {"keypad enter", "\x1bOM", {CharKey(13)}},
      {"backspace", "\x7f", {CharKey(8)}},
      {"esc twice", "\x1b\x1b", {CharKey(27), CharKey(27)}},
      {"esc then alt+a",
       "\x1b\x1b"
       "a",
       {CharKey(27), ScanKey(0x1E)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t piece : {c.bytes.size(), std::size_t{1}}) {
      EXPECT_EQ(Feed(decoder, c.bytes, piece), c.keys) << "in pieces of " << piece;
    }
  }
}

// The capability names, standard and extended, as the installed terminfo knows them.
TEST(KeyDecoder, TableFromTheInstalledXtermEntry) {
  int error = 0;
  if (setupterm(const_cast<char*>("xterm-256color"), fileno(stderr), &error) != 0) {
    GTEST_SKIP() << "no xterm-256color terminfo entry";
  }
  const KeyDecoder decoder(BuildKeyTable([](const char* name) -> const char* {
                             const char* s = tigetstr(const_cast<char*>(name));
                             return s == reinterpret_cast<const char*>(-1) ? nullptr : s;
                           }),
                           InputEncoding{});
  const std::pair<std::string, Key> cases[] = {
      {tigetstr(const_cast<char*>("kcub1")), ScanKey(scan::kLeft)},
      {"\x1b[1;5D", ScanKey(scan::kCtrlLeft)},    // kLFT5
      {"\x1b[6;5~", ScanKey(scan::kCtrlPgDn)},    // kNXT5
      {"\x1b[1;2P", ScanKey(scan::kShiftF1)},     // kf13
      {"\x1b[24;2~", ScanKey(scan::kShiftF12)},   // kf24
      {"\x1b[1;5Q", ScanKey(scan::kCtrlF1 + 1)},  // kf26
      {"\x1b[1;3R", ScanKey(scan::kAltF1 + 2)},   // kf51
      {"\x1b[24;3~", ScanKey(scan::kAltF12)},     // kf60
      {"\x7f", CharKey(8)},                       // kbs
      {"\x1bOq", CharKey('1')},                   // kc1, sent for the keypad's 1
  };
  for (const auto& [bytes, key] : cases) {
    SCOPED_TRACE(bytes.substr(1));
    EXPECT_EQ(Feed(decoder, bytes, 1), std::vector<Key>{key});
  }
  del_curterm(cur_term);
}

}  // namespace
}  // namespace tavex
