// Every report that echoes outside text (a contact's name, a file name, a printer setting)
// shows it with its controls escaped and, when long, shortened: the real programs' standard
// output and error, read as bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "console/testing/print_case.h"
#include "console/testing/temp_dir.h"

namespace tavex::e2e {
namespace {

using testing::PrintTo;
using testing::TempDir;

// Runs the program in dir with only the environment given, and gives back what it wrote to
// standard output and error, together.
std::string Output(const std::string& dir, const std::vector<std::string>& argv,
                   const std::vector<std::string>& env) {
  int out[2];
  if (pipe(out) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> args, vars;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : env) vars.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    vars.push_back(nullptr);
    execve(args[0], args.data(), vars.data());
    _exit(127);
  }
  close(out[1]);
  std::string bytes;
  char buffer[65536];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return bytes;
}

const std::string kBin = TAVEX_PROGRAM_DIR;
const std::string kTitle = "\x1b]0;pwned\x07";            // sets the window title
const std::string kClipboard = "\x1b]52;c;cm0gLXJm\x07";  // writes the clipboard
const std::string kHuge = std::string(1 << 20, 'A') + "\x1b";

struct EchoCase {
  const char* name;
  // The files of the folder, the command and its environment beyond HOME and PATH.
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> argv;
  std::vector<std::string> env;
  std::string shown;  // what must show, escaped
};

class EscapedEchoes : public ::testing::TestWithParam<EchoCase> {};

TEST_P(EscapedEchoes, ShowNoControlAndNoEndlessLine) {
  const EchoCase& c = GetParam();
  TempDir dir;
  for (const auto& [name, bytes] : c.files) dir.Write(name, bytes);
  std::vector<std::string> env = {"HOME=" + dir.path(), "PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
  env.insert(env.end(), c.env.begin(), c.env.end());
  std::vector<std::string> argv = c.argv;
  argv[0] = kBin + "/" + argv[0];
  const std::string out = Output(dir.path(), argv, env);
  EXPECT_NE(out.find(c.shown), std::string::npos) << out.substr(0, 2000);
  std::size_t line = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b == '\n') {
      line = 0;
      continue;
    }
    ASSERT_LT(++line, 400u) << "a line longer than 400 bytes: " << out.substr(i - 399, 120);
    ASSERT_TRUE(b >= 0x20 && b != 0x7F)
        << "byte " << int{b} << " at " << i << ": " << out.substr(i > 60 ? i - 60 : 0, 120);
    // A C1 control in UTF-8 (CSI is C2 9B) acts on many terminals as well.
    ASSERT_FALSE(b == 0xC2 && i + 1 < out.size() &&
                 static_cast<unsigned char>(out[i + 1]) >= 0x80 &&
                 static_cast<unsigned char>(out[i + 1]) <= 0x9F)
        << "a C1 control at " << i;
  }
}

std::string Card(const std::string& fn) {
  return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + fn + "\r\nEND:VCARD\r\n";
}

// The contacts are names alone: --keep-empty brings them in rather than skipping them.
INSTANTIATE_TEST_SUITE_P(
    Reports, EscapedEchoes,
    ::testing::Values(
        EchoCase{"refused_name",
                 {{"in.vcf", Card("Bob " + kClipboard)}},
                 {"tavkey", "--import", "in.vcf", "--keep-empty"},
                 {},
                 "refused (Bob \\x1b]52;c;cm0gLXJm\\x07)"},
        EchoCase{"refused_name_in_a_dry_run",
                 {{"in.csv", "Name\n\"" + kTitle + "\"\n"}},
                 {"tavkey", "--import", "in.csv", "--dry-run", "--keep-empty"},
                 {},
                 "refused (\\x1b]0;pwned\\x07)"},
        EchoCase{"refused_name_of_a_megabyte",
                 {{"in.csv", "Name\n" + kHuge + "\n"}},
                 {"tavkey", "--import", "in.csv", "--keep-empty"},
                 {},
                 "refused (" + std::string(100, 'A') + "... (1048577 characters))"},
        EchoCase{"converted_before",
                 {{"in.csv", "Name\n\"Łukasz\tNowak " + std::string(200, 'z') + "\"\n"}},
                 {"tavkey", "--import", "in.csv", "--keep-empty"},
                 {},
                 "Name converted: \"Łukasz\\x09Nowak " + std::string(87, 'z') +
                     "... (213 characters)\""},
        EchoCase{"file_name_in_the_heading",
                 {{"in" + kTitle + ".csv", "Name\nAnn\n"}},
                 {"tavkey", "--import", "in" + kTitle + ".csv"},
                 {},
                 "in\\x1b]0;pwned\\x07.csv: CSV, 1 contact"},
        EchoCase{"file_name_in_an_error",
                 {},
                 {"tavkey", "--import", "gone" + kTitle + ".vcf"},
                 {},
                 "tavkey: gone\\x1b]0;pwned\\x07.vcf: No such file or directory"},
        EchoCase{"file_name_of_an_export",
                 {{"names.dat", "Ann,,,,\r\n"}},
                 {"tavkey", "--export", "out" + kTitle + ".csv"},
                 {},
                 "out\\x1b]0;pwned\\x07.csv: 1 record written as CSV"},
        EchoCase{"check_printer_setting",
                 {{"names.dat", ""}},
                 {"tavex", "--check", "-C", "."},
                 {"TAVEX_LPT1=socket://" + kClipboard},
                 "Envelopes go to: socket://\\x1b]52;c;cm0gLXJm\\x07"},
        EchoCase{"tavex_argument",
                 {},
                 {"tavex", "--check", "x" + kTitle},
                 {},
                 "tavex: unexpected argument 'x\\x1b]0;pwned\\x07'"},
        EchoCase{"tavex_option_of_100000_characters",
                 {},
                 // An argument is at most 128 KiB.
                 {"tavex", "--" + std::string(100000, 'A') + "\x1b"},
                 {},
                 "unknown option '--" + std::string(98, 'A') + "... (100003 characters)'"},
        EchoCase{"check_folder_name",
                 {{"a" + kTitle + "/names.dat", ""}},
                 {"tavex", "--check", "-C", "a" + kTitle},
                 {"TAVEX_LPT1=file:/dev/null"},
                 "a\\x1b]0;pwned\\x07/names.dat"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavex::e2e
