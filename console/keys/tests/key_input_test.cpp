#include "console/keys/key_input.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tavex {
namespace {

using namespace std::chrono_literals;
using Clock = KeyInput::Clock;
using std::chrono::milliseconds;

// Key strings as xterm's terminfo entry has them.
const std::map<std::string, std::string> kXterm = {
    {"kcub1", "\x1bOD"},    {"kcuf1", "\x1bOC"},   {"kcuu1", "\x1bOA"},   {"kcud1", "\x1bOB"},
    {"khome", "\x1bOH"},    {"kend", "\x1bOF"},    {"kich1", "\x1b[2~"},  {"kdch1", "\x1b[3~"},
    {"kpp", "\x1b[5~"},     {"knp", "\x1b[6~"},    {"kbs", "\x7f"},       {"kcbt", "\x1b[Z"},
    {"kf1", "\x1bOP"},      {"kf5", "\x1b[15~"},   {"kf12", "\x1b[24~"},  {"kf13", "\x1b[1;2P"},
    {"kf17", "\x1b[15;2~"}, {"kf25", "\x1b[1;5P"}, {"kf49", "\x1b[1;3P"}, {"kLFT5", "\x1b[1;5D"},
    {"kNXT5", "\x1b[6;5~"}, {"kent", "\x1bOM"},
};

std::vector<KeySequence> Table() {
  return BuildKeyTable([](const char* name) -> const char* {
    const auto it = kXterm.find(name);
    return it == kXterm.end() ? nullptr : it->second.c_str();
  });
}

KeyInput MakeInput(milliseconds wait = kDefaultEscapeWait) {
  return KeyInput(KeyDecoder(Table(), InputEncoding{}), wait);
}

// What came out: keys, and replies written as text.
struct Output {
  std::vector<Key> keys;
  std::vector<TerminalReply> replies;
};

// Takes out everything that can be told at `now`.
void Drain(KeyInput& input, Clock::time_point now, Output& out) {
  while (const auto item = input.Next(now)) {
    if (const auto* key = std::get_if<DecodeResult>(&*item)) {
      if (key->kind == DecodeResult::Kind::Complete) out.keys.push_back(key->key);
    } else {
      out.replies.push_back(std::get<TerminalReply>(*item));
    }
  }
}

// The pieces arrive `gap` apart, the way the terminal's reader meets them: it wakes for each
// piece, and in between when what is held settles.
Output Arrive(KeyInput& input, const std::vector<std::string>& pieces, milliseconds gap) {
  Output out;
  Clock::time_point now{};
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) {
      const Clock::time_point next = now + gap;
      if (const auto settles = input.SettlesAt(); settles && *settles <= next) {
        Drain(input, *settles, out);
      }
      now = next;
    }
    input.Add(pieces[i], now);
    Drain(input, now, out);
  }
  if (const auto settles = input.SettlesAt()) Drain(input, *settles, out);
  EXPECT_TRUE(input.Empty());
  return out;
}

// Every key of the table and characters of two and three bytes, cut at every byte boundary,
// with gaps of 0, 30 and 100 ms and just under the wait: each is still the one key. Just over
// the wait it is not.
TEST(KeyInput, SplitKeysAreCompletedWithinTheWait) {
  std::vector<std::pair<std::string, Key>> keys;
  for (const KeySequence& seq : Table()) keys.emplace_back(seq.bytes, seq.key);
  keys.emplace_back("\xc3\xa9", CharKey(130));       // é
  keys.emplace_back("\xe2\x95\x94", CharKey(0xC9));  // ╔
  keys.emplace_back(
      "\x1b"
      "a",
      ScanKey(0x1E));                                        // Alt+A
  keys.emplace_back("\x1b\x1b[11~", ScanKey(scan::kAltF1));  // rxvt's Alt+F1
  const milliseconds gaps[] = {0ms, 30ms, 100ms, kDefaultEscapeWait - 1ms};
  for (const auto& [bytes, key] : keys) {
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
      for (const milliseconds gap : gaps) {
        SCOPED_TRACE(testing::PrintToString(bytes) + " cut at " + std::to_string(cut) + ", gap " +
                     std::to_string(gap.count()) + " ms");
        KeyInput input = MakeInput();
        const Output out = Arrive(input, {bytes.substr(0, cut), bytes.substr(cut)}, gap);
        EXPECT_EQ(out.keys, std::vector<Key>{key});
      }
      // Just over the wait the first piece is settled alone: no longer the key, and a cut
      // right after a leading ESC gives the Esc key first.
      SCOPED_TRACE(testing::PrintToString(bytes) + " cut at " + std::to_string(cut) +
                   ", just over the wait");
      KeyInput input = MakeInput();
      const Output late =
          Arrive(input, {bytes.substr(0, cut), bytes.substr(cut)}, kDefaultEscapeWait + 1ms);
      EXPECT_NE(late.keys, std::vector<Key>{key});
      if (cut == 1 && bytes[0] == '\x1b') {
        ASSERT_FALSE(late.keys.empty());
        EXPECT_EQ(late.keys.front(), CharKey(27));
      }
    }
  }
}

TEST(KeyInput, OneByteAtATimeWithinTheWait) {
  KeyInput input = MakeInput();
  const Output out = Arrive(input, {"\x1b", "[", "1", ";", "5", "D"}, 100ms);
  EXPECT_EQ(out.keys, std::vector<Key>{ScanKey(scan::kCtrlLeft)});
}

struct LateCase {
  const char* name;
  std::vector<std::string> pieces;
  std::vector<Key> keys;
};

// Past the wait, what was held is settled on its own and the rest comes as what it is.
TEST(KeyInput, PiecesAfterTheWaitAreKeysOfTheirOwn) {
  const LateCase cases[] = {
      {"lone esc, then [D", {"\x1b", "[D"}, {CharKey(27), CharKey('['), CharKey('D')}},
      {"esc [ settles as nothing", {"\x1b[", "D"}, {CharKey('D')}},
      {"esc then a letter", {"\x1b", "a"}, {CharKey(27), CharKey('a')}},
      {"utf-8 cut", {"\xc3", "\xa9"}, {}},
  };
  for (const LateCase& c : cases) {
    SCOPED_TRACE(c.name);
    KeyInput input = MakeInput();
    EXPECT_EQ(Arrive(input, c.pieces, kDefaultEscapeWait + 1ms).keys, c.keys);
  }
}

TEST(KeyInput, LoneEscIsTheEscKeyOnceTheWaitHasPassed) {
  KeyInput input = MakeInput(120ms);
  const Clock::time_point t{};
  input.Add("\x1b", t);
  EXPECT_FALSE(input.Next(t + 119ms));
  ASSERT_EQ(input.SettlesAt(), t + 120ms);
  const auto item = input.Next(t + 120ms);
  ASSERT_TRUE(item);
  EXPECT_EQ(std::get<DecodeResult>(*item).key, CharKey(27));
  EXPECT_TRUE(input.Empty());
}

TEST(KeyInput, EachPieceStartsTheWaitAgain) {
  KeyInput input = MakeInput(100ms);
  const Clock::time_point t{};
  input.Add("\x1b", t);
  input.Add("[1;", t + 90ms);
  EXPECT_FALSE(input.Next(t + 150ms));
  EXPECT_EQ(input.SettlesAt(), t + 190ms);
}

// ESC [ 1 ; 5 R is xterm's Ctrl+F3 and also the report of a cursor at row 1, column 5.
TEST(KeyInput, ACursorReportIsAReplyOnlyWhileOneIsAwaited) {
  KeyInput input = MakeInput();
  Output out = Arrive(input, {"\x1b[1;5R"}, 0ms);
  EXPECT_EQ(out.keys, std::vector<Key>{ScanKey(scan::kCtrlF1 + 2)});
  EXPECT_TRUE(out.replies.empty());

  input.AwaitCursorReport();
  out = Arrive(input, {"x\x1b[1;5", "R\x1b[1;5R"}, 30ms);
  EXPECT_EQ(out.keys, (std::vector<Key>{CharKey('x'), ScanKey(scan::kCtrlF1 + 2)}));
  const TerminalReply report{TerminalReply::Kind::CursorPosition, 1, 5};
  EXPECT_EQ(out.replies, std::vector<TerminalReply>{report});
}

// A terminal that never answers does not take the key's form away for good.
TEST(KeyInput, AnAwaitedReportThatNeverComesExpires) {
  KeyInput input = MakeInput();
  const Clock::time_point t{};
  input.AwaitCursorReport(t + 2s);
  input.Add("\x1b[1;5R", t + 2s);
  const auto item = input.Next(t + 2s);
  ASSERT_TRUE(item);
  EXPECT_EQ(std::get<DecodeResult>(*item).key, ScanKey(scan::kCtrlF1 + 2));
}

TEST(KeyInput, ModeReportsAreNeverKeys) {
  KeyInput input = MakeInput();
  input.AwaitCursorReport();
  const Output out = Arrive(input, {"\x1b[?1049;2$y\x1b[?10", "47;1$y", "\x1b\x1b[3;4R"}, 30ms);
  EXPECT_EQ(out.keys, std::vector<Key>{CharKey(27)}) << "the Esc typed before the report";
  EXPECT_EQ(out.replies, (std::vector<TerminalReply>{{TerminalReply::Kind::ModeReport, 1049, 2},
                                                     {TerminalReply::Kind::ModeReport, 1047, 1},
                                                     {TerminalReply::Kind::CursorPosition, 3, 4}}));
}

TEST(EscapeWaitOf, EscDelayInMilliseconds) {
  const std::pair<const char*, milliseconds> cases[] = {
      {nullptr, kDefaultEscapeWait},
      {"", kDefaultEscapeWait},
      {"25", 25ms},
      {"0", 0ms},
      {"1000", 1000ms},
      {"-5", kDefaultEscapeWait},
      {"12ms", kDefaultEscapeWait},
      {"99999999", kLongestEscapeWait},
      {"x", kDefaultEscapeWait},
  };
  for (const auto& [setting, wait] : cases) {
    EXPECT_EQ(EscapeWaitOf(setting), wait) << (setting ? setting : "(unset)");
  }
}

}  // namespace
}  // namespace tavex
