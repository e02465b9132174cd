#include "console/tty/terminfo.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "console/base/shown_text.h"

// Last: it defines a macro for every capability name (columns, lines, bell, ...).
#include <term.h>

namespace tavex {

namespace {

// tputs writes through a function of one int; this is where its output goes.
thread_local std::string* g_tputs_target = nullptr;
int AppendToTarget(int ch) {
  g_tputs_target->push_back(static_cast<char>(ch));
  return ch;
}

std::string StripPadding(const char* cap) {
  std::string out;
  if (cap == nullptr) return out;
  g_tputs_target = &out;
  ::tputs(cap, 1, AppendToTarget);
  g_tputs_target = nullptr;
  return out;
}

// A capability with one parameter, or an empty function when the terminal lacks it.
std::function<std::string(int)> BindOneParameter(const char* name) {
  const char* cap = FindCapability(name);
  if (cap == nullptr) return nullptr;
  std::string copy(cap);
  return [copy](int a) { return StripPadding(::tiparm(copy.c_str(), a)); };
}

bool ReadFlag(const char* name) {
  return ::tigetflag(const_cast<char*>(name)) > 0;
}

}  // namespace

void AddKnownCursorShapes(std::string_view term, TerminalCapabilities& caps) {
  if (term.starts_with("rxvt-unicode") || term.starts_with("urxvt")) {
    caps.cursor_style = [](int style) { return "\x1b[" + std::to_string(style) + " q"; };
    caps.reset_cursor_style = "\x1b[0 q";
  } else if (term == "linux" || term.starts_with("linux-")) {
    // The console's cursor sizes: 2 underline, 4 the lower half, 0 its own.
    caps.cursor_style = [](int style) {
      return std::string(style == CursorStyle(CursorShape::kUnderline) ? "\x1b[?2c" : "\x1b[?4c");
    };
    caps.reset_cursor_style = "\x1b[?0c";
    caps.show_cursor_resets_style = true;
  }
}

const char* StandInTerminalType(std::string_view term) {
  if (term.starts_with("xterm-") && term != "xterm-256color") return "xterm-256color";
  return nullptr;
}

bool LoadTerminfo(int fd, std::string& problem, std::string& stand_in) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    problem =
        "TERM is not set, so the type of the terminal is not known: set it, for example "
        "TERM=xterm-256color";
    return false;
  }
  int error = 0;
  if (::setupterm(nullptr, fd, &error) == 0) return true;
  if (const char* other = StandInTerminalType(term);
      other != nullptr && ::setupterm(const_cast<char*>(other), fd, &error) == 0) {
    stand_in = other;
    return true;
  }
  problem = "the terminal type TERM=" + ShownText(term) +
            " is not known on this machine (it has no terminfo entry for it): install that "
            "terminal's terminfo entry, or start with a type this machine knows, for example "
            "TERM=xterm-256color";
  return false;
}

void UnloadTerminfo() {
  ::del_curterm(cur_term);
}

const char* FindCapability(const char* name) {
  const char* s = ::tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<const char*>(-1) || *s == '\0') return nullptr;
  return s;
}

std::string ReadCapability(const char* name) {
  return StripPadding(FindCapability(name));
}

std::string FormatCapability(const char* name, int a, int b) {
  const char* cap = FindCapability(name);
  if (cap == nullptr) return "";
  const std::string copy(cap);
  return StripPadding(::tiparm(copy.c_str(), a, b));
}

int ReadNumberCapability(const char* name) {
  return ::tigetnum(const_cast<char*>(name));
}

TerminalCapabilities ReadCapabilities(bool utf8) {
  TerminalCapabilities caps;
  if (const char* cup = FindCapability("cup")) {
    std::string copy(cup);
    caps.move = [copy](int row, int column) {
      return StripPadding(::tiparm(copy.c_str(), row, column));
    };
  }
  caps.foreground = BindOneParameter("setaf");
  caps.background = BindOneParameter("setab");
  caps.cursor_style = BindOneParameter("Ss");
  caps.erase_run = BindOneParameter("ech");
  caps.clear = ReadCapability("clear");
  caps.reset = ReadCapability("sgr0");
  caps.bold = ReadCapability("bold");
  caps.blink = ReadCapability("blink");
  caps.hide_cursor = ReadCapability("civis");
  caps.show_cursor = ReadCapability("cnorm");
  caps.reset_cursor_style = ReadCapability("Se");
  caps.acs_on = ReadCapability("smacs");
  caps.acs_off = ReadCapability("rmacs");
  caps.line_drawing_chars = ReadCapability("acsc");
  caps.colors = ReadNumberCapability("colors");
  if (!caps.foreground || !caps.background) caps.colors = 0;
  caps.utf8 = utf8;
  caps.auto_margin = ReadFlag("am");
  caps.wrap_glitch = ReadFlag("xenl");
  caps.clear_in_background = ReadFlag("bce");
  caps.reverse = ReadCapability("rev");
  if (caps.reverse.empty()) caps.reverse = ReadCapability("smso");
  if (!caps.cursor_style) {
    caps.reset_cursor_style.clear();
    const char* term = std::getenv("TERM");
    AddKnownCursorShapes(term != nullptr ? term : "", caps);
  }
  return caps;
}

bool DetectUtf8Locale(std::array<char32_t, 128>& high_bytes) {
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = previous ? previous : "C";
  std::setlocale(LC_CTYPE, "");
  const char* codeset = ::nl_langinfo(CODESET);
  const bool utf8 = codeset != nullptr &&
                    (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  if (!utf8) {
    for (int b = 0x80; b < 0x100; ++b) {
      const wint_t w = std::btowc(b);
      high_bytes[b - 0x80] = w == WEOF ? 0 : static_cast<char32_t>(w);
    }
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

}  // namespace tavex
