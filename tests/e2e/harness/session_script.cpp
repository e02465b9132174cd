#include "tests/e2e/harness/session_script.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace tavex::e2e {

namespace {

// \r \e \\ and \xHH as their bytes.
std::string Unescaped(const std::string& text, int number) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (next == 'r' || next == 'e' || next == '\\') {
      out += next == 'r' ? '\r' : next == 'e' ? '\x1b' : '\\';
      ++i;
    } else if (next == 'x' && i + 3 < text.size() &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      throw std::invalid_argument("line " + std::to_string(number) + ": unknown escape in " + text);
    }
  }
  return out;
}

int Number(const std::string& word, int number) {
  if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos) {
    throw std::invalid_argument("line " + std::to_string(number) + ": not a number: " + word);
  }
  return std::stoi(word);
}

// The first word of rest, taken off it with the one blank after it.
std::string TakeWord(std::string& rest) {
  const std::size_t blank = rest.find(' ');
  std::string word = rest.substr(0, blank);
  rest = blank == std::string::npos ? "" : rest.substr(blank + 1);
  return word;
}

}  // namespace

std::vector<SessionStep> ParseSessionScript(const std::string& script) {
  std::vector<SessionStep> steps;
  std::istringstream lines(script);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    std::string rest = line;
    const std::string word = TakeWord(rest);
    SessionStep step;
    step.number = number;
    using K = SessionStep::Kind;
    if (word == "line" || word == "file") {
      step.kind = word == "line" ? K::kLine : K::kFile;
      step.file = TakeWord(rest);
      step.text = word == "line" ? rest : Unescaped(rest, number);
    } else if (word == "start") {
      step.kind = K::kStart;
      step.text = rest;
    } else if (word == "wait") {
      step.kind = K::kWait;
      step.row = Number(TakeWord(rest), number);
      step.column = Number(TakeWord(rest), number);
      step.text = rest;
    } else if (word == "send") {
      step.kind = K::kSend;
      step.text = Unescaped(rest, number);
    } else if (word == "stable" && rest.empty()) {
      step.kind = K::kStable;
    } else if (word == "screen") {
      step.kind = K::kScreen;
      step.text = rest;
    } else if (word == "exit") {
      step.kind = K::kExit;
      step.code = Number(rest, number);
    } else {
      throw std::invalid_argument("line " + std::to_string(number) + ": unknown step: " + line);
    }
    if ((step.kind == K::kStart || step.kind == K::kScreen || step.kind == K::kWait ||
         step.kind == K::kLine || step.kind == K::kFile) &&
        (step.kind == K::kFile ? step.file.empty() : step.text.empty())) {
      throw std::invalid_argument("line " + std::to_string(number) + ": incomplete: " + line);
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

std::vector<std::string> SessionScripts(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() == ".session") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tavex::e2e
