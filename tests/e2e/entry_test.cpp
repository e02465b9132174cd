// TAVKEY run for real on a pseudo-terminal, from TAVMENU and on its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/testing/non_regular_files.h"
#include "console/testing/print_case.h"
#include "console/testing/test_text.h"
#include "tests/e2e/harness/program_test.h"
#include "tests/e2e/harness/pty_session.h"

namespace tavex::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

class TavkeyTest : public ProgramTest {
 protected:
  TavkeyTest() : ProgramTest("tavkey-e2e") {}

  // Hides the base class's Start, hence the qualified call below. The fixture owns the session, so
  // the reference is good only until the next Start or session_.reset().
  PtySession& Start(const std::string& program, const std::vector<std::string>& extra_env = {},
                    int rows = 25, int cols = 80) {
    SessionOptions options = Options({ProgramPath(program)}, extra_env);
    options.rows = rows;
    options.cols = cols;
    return ProgramTest::Start(std::move(options));
  }
};

TEST_F(TavkeyTest, NameAddedFromTheMenuIsFoundByTavfindAsTyped) {
  WriteFile("names.dat", "Mary Jones,2 Oak Ave,Chicago,IL,60601\r\n");
  PtySession& s = Start("tavmenu");
  At(s, 20, 27, "  Enter your choice 1-3 ", "1");
  At(s, 11, 2, "Enter a letter A-D -->", "a");
  At(s, 15, 5, "Enter the Name: ", "Smith, \"Bud\" J.\r");
  // A quote and a comma together have no form in the file: the name is mended.
  ASSERT_TRUE(s.WaitForText(22, 8, "Name cannot hold a double quote and a comma together"))
      << s.ScreenDump();
  // Eight backspaces take off the last eight characters, "Bud" with its quotes, a blank and J.,
  // and leave "Smith, " with its blank. Typing Bud J. then makes the name Smith, Bud J.
  s.Send(std::string(8, '\b') + "Bud J.\r");
  // Two leading blanks and a comma: both must come through the file and back to the card
  // unchanged.
  At(s, 15, 5, "Enter Address #1: ", "  12 Main St, Apt 3\r");
  At(s, 15, 5, "Enter Address #2: ", "Springfield\r");
  At(s, 15, 5, "Enter Address #3: ", "IL\r");
  At(s, 15, 5, "Enter Address #4: ", "62701\r");
  At(s, 17, 5, "Enter <S>, <E>, <P>, or <L>", "s");
  At(s, 20, 5, "The name has been added to names.dat", " ");
  At(s, 11, 2, "Enter a letter A-D -->", "d");

  // Back at the menu; TAVFIND finds the record on card A exactly as typed.
  At(s, 20, 27, "  Enter your choice 1-3 ", "2");
  ASSERT_NO_FATAL_FAILURE(ToCard(s, "bud"));
  ASSERT_TRUE(s.WaitForStable());
  // Cuts the blanks that pad the row to the screen's width. A blank row gives npos, and npos + 1
  // is 0, so it becomes an empty string.
  auto row = [&](int r) { return s.RowText(r).substr(0, s.RowText(r).find_last_not_of(' ') + 1); };
  EXPECT_EQ(row(8), "    Name:               Smith, Bud J.");
  EXPECT_EQ(row(9), "    Address #1:           12 Main St, Apt 3");
  EXPECT_EQ(row(10), "    Address #2:         Springfield");
  EXPECT_EQ(row(12), "    Address #4:         62701");
  // The numbers are PC colours, not ANSI ones: 4 is red, on 7, light grey. ANSI would have blue
  // for 4.
  EXPECT_EQ(s.Cell(8, 5).bg, 7);
  EXPECT_EQ(s.Cell(8, 5).fg, 4);
  s.Send("c");
  At(s, 23, 5, " END OF DATA", "n");
  At(s, 20, 27, "  Enter your choice 1-3 ", "3");
  EXPECT_EQ(s.WaitForExit(), 0);
  // The new record goes after the old one, which keeps its bytes. Only fields with a comma are
  // quoted, so Springfield stays bare.
  EXPECT_EQ(ReadFile("names.dat"),
            "Mary Jones,2 Oak Ave,Chicago,IL,60601\r\n"
            "\"Smith, Bud J.\",\"  12 Main St, Apt 3\",Springfield,IL,62701\r\n");
}

// TAVKEY's card of a name typed in: sessions/tavkey_card.session.

// Pasted glyphs that code page 437 has only at control bytes, and a Ctrl key the editor takes
// as a character: none reaches names.dat as that byte.
TEST_F(TavkeyTest, TypedControlBytesNeverReachNamesDat) {
  WriteFile("names.dat", "Mary Jones,2 Oak Ave,Chicago,IL,60601\r\n");
  PtySession& s = Start("tavkey");
  At(s, 11, 2, "Enter a letter A-D -->", "a");
  At(s, 15, 5, "Enter the Name: ", "Arrow \xe2\x86\x90 Ann \xe2\x99\x80 Lee\r");
  ASSERT_TRUE(s.WaitForText(22, 8, "The character U+2640 would be the control byte 0Ch"))
      << s.ScreenDump();
  ASSERT_TRUE(s.WaitForText(15, 5, "Enter the Name: Arrow <- Ann  Lee")) << s.ScreenDump();
  s.Send("\r");
  At(s, 15, 5, "Enter Address #1: ", "1 Elm\x01St\r");
  ASSERT_TRUE(s.WaitForText(22, 8, "Address #1 cannot hold the character 01h (SOH)"))
      << s.ScreenDump();
  s.Send("\x15");  // Ctrl+U empties the line
  s.Send("1 Elm St\r");
  At(s, 15, 5, "Enter Address #2: ", "\r");
  At(s, 15, 5, "Enter Address #3: ", "\r");
  At(s, 15, 5, "Enter Address #4: ", "\r");
  At(s, 17, 5, "Enter <S>, <E>, <P>, or <L>", "s");
  At(s, 20, 5, "The name has been added to names.dat", " ");
  At(s, 11, 2, "Enter a letter A-D -->", "d");
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(ReadFile("names.dat"),
            "Mary Jones,2 Oak Ave,Chicago,IL,60601\r\n"
            "Arrow <- Ann  Lee,1 Elm St,,,\r\n");
}

TEST_F(TavkeyTest, TypedCharactersCodePage437LacksAreTransliteratedOrRefusedWithANotice) {
  WriteFile("names.dat", "Mary Jones,2 Oak Ave,Chicago,IL,60601\r\n");
  PtySession& s = Start("tavkey");
  At(s, 11, 2, "Enter a letter A-D -->", "a");
  // The UTF-8 here is an L with stroke, U+674E and an s with acute. The first and last become L
  // and s; the middle one is dropped, but the blanks on both sides of it stay, which is why two
  // blanks are expected in the name below.
  At(s, 15, 5, "Enter the Name: ", "\xc5\x81ukasz \xe6\x9d\x8e Wi\xc5\x9bniewski\r");
  ASSERT_TRUE(
      s.WaitForText(22, 8, "The character U+674E has no form in code page 437 and was left out"))
      << s.ScreenDump();
  // The line comes back as it was taken, to be mended.
  ASSERT_TRUE(s.WaitForText(15, 5, "Enter the Name: Lukasz  Wisniewski")) << s.ScreenDump();
  s.Send("\r");
  // One typed character may become several: the euro sign is stored as EUR, and the n with acute
  // as a plain n.
  At(s, 15, 5, "Enter Address #1: ", "Gda\xc5\x84sk \xe2\x82\xac\r");
  At(s, 15, 5, "Enter Address #2: ", "\r");
  At(s, 15, 5, "Enter Address #3: ", "\r");
  At(s, 15, 5, "Enter Address #4: ", "\r");
  At(s, 17, 5, "Enter <S>, <E>, <P>, or <L>", "s");
  At(s, 20, 5, "The name has been added to names.dat", " ");
  At(s, 11, 2, "Enter a letter A-D -->", "d");
  EXPECT_EQ(s.WaitForExit(), 0);
  // Addresses left empty still count as fields, so the record ends in three commas and keeps its
  // five fields.
  EXPECT_EQ(ReadFile("names.dat"),
            "Mary Jones,2 Oak Ave,Chicago,IL,60601\r\n"
            "Lukasz  Wisniewski,Gdansk EUR,,,\r\n");
}

// Runs tavkey with arguments in the test's folder, in a session of its own (no controlling
// terminal) and with standard input closed; standard error is captured.
int RunWithoutTerminal(const fs::path& dir, const std::vector<std::string>& args, std::string& err,
                       const std::string& program = ProgramPath("tavkey")) {
  const fs::path log = dir / "stderr.txt";
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  err = testing::Slurp(log);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(TavkeyTest, ImportsAndExportsWithoutATerminal) {
  WriteFile("in.vcf",
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ren\xc3\xa9 Dubois\r\n"
            "ADR:;;12\\, rue de la Paix;Paris;;75002;France\r\nEND:VCARD\r\n");
  std::string out;
  EXPECT_EQ(RunWithoutTerminal(dir_.path(), {"--import", "in.vcf"}, out), 0) << out;
  EXPECT_EQ(ReadFile("names.dat"), "Ren\x82 Dubois,\"12, rue de la Paix\",75002 Paris,France,\r\n");
  EXPECT_EQ(RunWithoutTerminal(dir_.path(), {"--export", "out.abook"}, out), 0) << out;
  EXPECT_EQ(ReadFile("out.abook"),
            "# abook addressbook file\n\n[format]\nprogram=abook\nversion=0.6.1\n\n\n"
            "[0]\nname=Ren\xc3\xa9 Dubois\naddress=12, rue de la Paix\ncity=Paris\n"
            "zip=75002\ncountry=France\n\n");
  EXPECT_EQ(RunWithoutTerminal(dir_.path(), {"--import", "in.vcf", "--frobnicate"}, out), 2);
  EXPECT_EQ(out.rfind("usage: tavkey", 0), 0u) << out;
}

// The import loads the Unicode module, and ICU with it, only for a contact whose text needs
// it. A program without its module keeps such text as it came: a name in another script is
// refused as one code page 437 cannot hold, and a country name outside ASCII is known only as
// the table writes it.
struct ModuleCase {
  const char* name;
  const char* fn;
  const char* adr;
  bool module_there;
  bool asks;  // for the module, which maps ICU when it is there
  int status;
  const char* names;
};

using testing::PrintTo;

class ImportModuleLoad : public TavkeyTest, public ::testing::WithParamInterface<ModuleCase> {};

TEST_P(ImportModuleLoad, OnlyForTheTextThatNeedsIt) {
  const ModuleCase& c = GetParam();
  WriteFile("in.vcf", std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:") + c.fn + "\r\nADR:" + c.adr +
                          "\r\nEND:VCARD\r\n");
  WriteFile("names.dat", "");
  std::string program = ProgramPath("tavkey");
  if (!c.module_there) {
    fs::create_directories(dir_.path() + "/bin");
    program = dir_.path() + "/bin/tavkey";
    fs::copy_file(ProgramPath("tavkey"), program);
  }
  setenv("LD_DEBUG", "files", 1);
  std::string out;
  const int status = RunWithoutTerminal(dir_.path(), {"--import", "in.vcf"}, out, program);
  unsetenv("LD_DEBUG");
  EXPECT_EQ(status, c.status) << out;
  // The loader names each object it is asked for.
  EXPECT_EQ(out.find("/unicode.so") != std::string::npos, c.asks);
  EXPECT_EQ(out.find("libicuuc.so") != std::string::npos, c.asks && c.module_there);
  EXPECT_EQ(ReadFile("names.dat"), c.names);
}

constexpr char kOlga[] = "\xD0\x9E\xD0\xBB\xD1\x8C\xD0\xB3\xD0\xB0 Petrova";
constexpr char kSpringfield[] = ";;1 Main St;Springfield;IL;62704;USA";
constexpr char kVienna[] = ";;Stephansplatz 1;Wien;;1010;\xC3\x96STERREICH";

INSTANTIATE_TEST_SUITE_P(
    Contacts, ImportModuleLoad,
    ::testing::Values(ModuleCase{"ascii names", "John Smith", kSpringfield, true, false, 0,
                                 "John Smith,1 Main St,\"Springfield, IL 62704\",USA,\r\n"},
                      ModuleCase{"a name in another script", kOlga, kSpringfield, true, true, 0,
                                 "Ol'ga Petrova,1 Main St,\"Springfield, IL 62704\",USA,\r\n"},
                      ModuleCase{"a country name outside ascii", "Anna Gruber", kVienna, true, true,
                                 0, "Anna Gruber,Stephansplatz 1,1010 Wien,\x99STERREICH,\r\n"},
                      ModuleCase{"a name in another script without the module", kOlga, kSpringfield,
                                 false, true, 3, ""},
                      ModuleCase{"a country name outside ascii without the module", "Anna Gruber",
                                 kVienna, false, true, 0,
                                 "Anna Gruber,Stephansplatz 1,Wien 1010,\x99STERREICH,\r\n"}),
    [](const auto& info) { return testing::CaseName(info.param.name); });

// A save that fails is a notice on the card, as a failed print is: the record stays to be
// saved once the fault is mended, and the program goes on.
TEST_F(TavkeyTest, FailedSaveIsANoticeAndTheRecordStaysToBeSavedAgain) {
  const std::string names = "Mary Jones,2 Oak Ave,Chicago,IL,60601\r\n";
  WriteFile("names.dat", names);
  chmod((dir_ / "names.dat").c_str(), 0444);
  PtySession& s = Start("tavkey");
  At(s, 11, 2, "Enter a letter A-D -->", "b");
  At(s, 12, 2, "Enter a Name", "mary\r");
  At(s, 17, 5, "Enter <C>, <R>, <N>, or <L>", "r");
  At(s, 19, 5, "Remove this name from names.dat (Y/N)? ", "y");
  ASSERT_TRUE(s.WaitForText(22, 8, "Cannot save: Path/File access error - names.dat"))
      << s.ScreenDump();
  EXPECT_TRUE(s.HasText(8, 5, "Name:               Mary Jones")) << s.ScreenDump();
  EXPECT_EQ(ReadFile("names.dat"), names);
  EXPECT_FALSE(fs::exists(dir_ / "names.bak"));
  // The same card takes the answer again, once the file may be written.
  chmod((dir_ / "names.dat").c_str(), 0644);
  At(s, 17, 5, "Enter <C>, <R>, <N>, or <L>", "r");
  At(s, 19, 5, "Remove this name from names.dat (Y/N)? ", "y");
  At(s, 20, 5, "The name has been removed from names.dat", " ");
  At(s, 23, 5, " END OF DATA", "n");
  At(s, 11, 2, "Enter a letter A-D -->", "d");
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(ReadFile("names.dat"), "");
  EXPECT_EQ(ReadFile("names.bak"), names);
}

// Keys typed while only the notice shows are dropped: the user saw none of the screens they
// would have answered.
TEST_F(TavkeyTest, KeysWhileTheWindowIsTooSmallAreDropped) {
  const std::string names = "Mary Jones,2 Oak Ave,Chicago,IL,60601\r\n";
  WriteFile("names.dat", names);
  PtySession& s = Start("tavkey", {}, 20, 60);
  ASSERT_TRUE(s.WaitForText(1, 1, "Please make this window")) << s.ScreenDump();
  // These are the keys that remove Mary Jones in the read-only test. If they were kept and
  // replayed after the resize, the record would be gone, so an unchanged names.dat shows they were
  // dropped.
  for (const char* keys : {"b", "mary\r", "r", "y"}) {
    s.Send(keys);
    std::this_thread::sleep_for(milliseconds(100));
  }
  ASSERT_TRUE(s.WaitForStable());
  s.Resize(25, 80);
  ASSERT_TRUE(s.WaitForText(11, 2, "Enter a letter A-D -->")) << s.ScreenDump();
  ASSERT_TRUE(s.WaitForStable());
  // The two blanks after the arrow matter: a kept key echoed at the prompt would stand there.
  EXPECT_TRUE(s.HasText(11, 2, "Enter a letter A-D -->  ")) << s.ScreenDump();
  EXPECT_EQ(ReadFile("names.dat"), names);
  s.Send("d");
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(ReadFile("names.dat"), names);
}

TEST_F(TavkeyTest, NamesFileThatIsNotARegularFileIsRefusedWithoutBlocking) {
  // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never reaches
  // an end, so a program that simply opened and read either one would hang.
  const std::function<void()> makers[] = {
      [&] { ASSERT_EQ(mkfifo((dir_ / "names.dat").c_str(), 0644), 0); },
      [&] { fs::create_symlink("/dev/zero", dir_ / "names.dat"); },
  };
  for (std::size_t k = 0; k < std::size(makers); ++k) {
    SCOPED_TRACE(::testing::Message() << "case " << k);
    // Ends the previous program before its directory is changed for the next case.
    session_.reset();
    fs::remove(dir_ / "names.dat");
    makers[k]();
    PtySession& s = Start("tavkey");
    ASSERT_TRUE(s.WaitFor([&] {
      return s.ScreenDump().find("names.dat is not a regular file") != std::string::npos;
    })) << s.ScreenDump();
    s.Send("x");
    EXPECT_EQ(s.WaitForExit(), 0) << s.ScreenDump();
  }
}

class TavkeySettingsNotAFileTest : public TavkeyTest,
                                   public ::testing::WithParamInterface<testing::NonRegularFile> {};

// env.dat that is no regular file is refused at once, in printing and in the settings: a FIFO
// held TAVKEY in open before anything was drawn, and /dev/zero was read without end.
TEST_P(TavkeySettingsNotAFileTest, IsRefusedAtOnceWhereverItIsRead) {
  WriteFile("names.dat", "Mary Jones,2 Oak Ave,Chicago,IL,60601\r\n");
  MakeNonRegular(GetParam(), (dir_ / "env.dat").string());
  const std::string words =
      std::string(GetParam().name) == "folder" ? "Path/File access error" : "Bad file mode";
  PtySession& s = Start("tavkey", {"TAVEX_LPT1=file:" + (dir_ / "printer.out").string()});
  At(s, 11, 2, "Enter a letter A-D -->", "a");
  At(s, 15, 5, "Enter the Name: ", "Ann Lee\r");
  for (int i = 0; i < 4; ++i) At(s, 15, 5, "Enter Address #" + std::to_string(i + 1) + ": ", "\r");
  At(s, 17, 5, "Enter <S>, <E>, <P>, or <L>", "p");
  ASSERT_TRUE(s.WaitFor([&] {
    return s.RowText(22).find("Cannot print: " + words + " - env.dat") != std::string::npos;
  })) << s.ScreenDump();
  s.Send("l");
  At(s, 11, 2, "Enter a letter A-D -->", "s");
  ASSERT_TRUE(s.WaitFor([&] {
    return s.ScreenDump().find("env.dat cannot be read (" + words + "); <W> writes it anew.") !=
           std::string::npos;
  })) << s.ScreenDump();
  s.Send("q");
  At(s, 11, 2, "Enter a letter A-D -->", "d");
  EXPECT_EQ(s.WaitForExit(), 0) << s.ScreenDump();
  EXPECT_FALSE(fs::exists(dir_ / "printer.out"));
}

INSTANTIATE_TEST_SUITE_P(Tavkey, TavkeySettingsNotAFileTest,
                         ::testing::ValuesIn(testing::NonRegularFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

// A printer or settings fault while the new record is unsaved: a notice on the card naming
// the fault, and the record still there to be saved.
TEST_F(TavkeyTest, PrintingFaultIsANoticeAndTheUnsavedRecordStays) {
  struct Case {
    const char* env_dat;  // nullptr: no env.dat
    std::string printer;
    std::vector<std::string> notice;  // pieces of the notice
  };
  const Case cases[] = {
      {nullptr, "file:" + (dir_ / "printer.out").string(), {"File not found", "env.dat"}},
      {"PROPORTIONAL\r\n6\r\n40\r\n",
       "socket://127.0.0.1:1",
       {"Device unavailable", "socket://127.0.0.1:1"}},
      // The setting comes from outside: its controls are shown escaped, not as glyphs.
      {"PROPORTIONAL\r\n6\r\n40\r\n",
       "file:/no\x1b]0;x\x07/o",
       {"Cannot print", "printer file:/no\\x1b]0;x\\x07/o"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    session_.reset();
    WriteFile("names.dat", "Mary Jones,2 Oak Ave,Chicago,IL,60601\r\n");
    fs::remove(dir_ / "env.dat");
    if (c.env_dat) WriteFile("env.dat", c.env_dat);
    PtySession& s = Start("tavkey", {"TAVEX_LPT1=" + c.printer});
    At(s, 11, 2, "Enter a letter A-D -->", "a");
    At(s, 15, 5, "Enter the Name: ", "Ann Lee\r");
    At(s, 15, 5, "Enter Address #1: ", "1 Elm St\r");
    At(s, 15, 5, "Enter Address #2: ", "\r");
    At(s, 15, 5, "Enter Address #3: ", "\r");
    At(s, 15, 5, "Enter Address #4: ", "\r");
    At(s, 17, 5, "Enter <S>, <E>, <P>, or <L>", "p");
    ASSERT_TRUE(s.WaitFor([&] {
      for (const std::string& piece : c.notice) {
        if (s.RowText(22).find(piece) == std::string::npos) return false;
      }
      return true;
    })) << s.ScreenDump();
    EXPECT_TRUE(s.HasText(8, 5, "Name:               Ann Lee")) << s.ScreenDump();
    EXPECT_EQ(ReadFile("names.dat"), "Mary Jones,2 Oak Ave,Chicago,IL,60601\r\n");
    s.Send("s");
    At(s, 20, 5, "The name has been added to names.dat", " ");
    At(s, 11, 2, "Enter a letter A-D -->", "d");
    EXPECT_EQ(s.WaitForExit(), 0);
    EXPECT_EQ(ReadFile("names.dat"),
              "Mary Jones,2 Oak Ave,Chicago,IL,60601\r\nAnn Lee,1 Elm St,,,\r\n");
  }
}

// The notice row tells of the last print only: a shorter notice leaves no tail of a longer
// one, and a print that succeeds takes the notice away.
TEST_F(TavkeyTest, EachPrintLeavesOnlyItsOwnNotice) {
  WriteFile("names.dat", "Mary Jones,2 Oak Ave,Chicago,IL,60601\r\n");
  WriteFile("env.dat", "PROPORTIONAL\r\n6\r\n40\r\n");
  const fs::path out = dir_ / "not/yet/printer.out";
  PtySession& s = Start("tavkey", {"TAVEX_LPT1=file:" + out.string()});
  At(s, 11, 2, "Enter a letter A-D -->", "a");
  At(s, 15, 5, "Enter the Name: ", "Ann Lee\r");
  for (int i = 0; i < 4; ++i) At(s, 15, 5, "Enter Address #" + std::to_string(i + 1) + ": ", "\r");
  At(s, 17, 5, "Enter <S>, <E>, <P>, or <L>", "p");
  const std::string longer = "Cannot print: Device unavailable - printer file:" + out.string();
  ASSERT_TRUE(s.WaitFor([&] {
    return s.RowText(22).find(longer.substr(0, 60)) != std::string::npos;
  })) << s.ScreenDump();
  fs::remove(dir_ / "env.dat");
  s.Send("p");
  const std::string shorter = "   Cannot print: File not found - env.dat   ";
  ASSERT_TRUE(s.WaitFor([&] {
    return s.RowText(22) ==
           std::string(4, ' ') + shorter + std::string(80 - 4 - shorter.size(), ' ');
  })) << s.ScreenDump();
  WriteFile("env.dat", "PROPORTIONAL\r\n6\r\n40\r\n");
  fs::create_directories(out.parent_path());
  s.Send("p");
  ASSERT_TRUE(s.WaitFor([&] { return fs::exists(out) && s.RowText(22) == std::string(80, ' '); }))
      << s.ScreenDump();
  EXPECT_TRUE(s.HasText(8, 5, "Name:               Ann Lee")) << s.ScreenDump();
  s.Send("l");
  At(s, 11, 2, "Enter a letter A-D -->", "d");
  EXPECT_EQ(s.WaitForExit(), 0);
}

// A names.new left by a save that was killed goes at start, unless a TAVKEY holds the lock
// and may be writing it.
TEST_F(TavkeyTest, StaleNewFileIsRemovedAtStartUnlessTheLockIsHeld) {
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "free");
    session_.reset();
    WriteFile("names.dat", "Mary Jones,2 Oak Ave,Chicago,IL,60601\r\n");
    WriteFile("names.new", "Mary Jones,2 Oak");
    // The lock is taken on the directory itself. O_CLOEXEC matters because a flock belongs to the
    // open file description: a copy inherited by tavkey would keep it held after the close below.
    const int lock = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    if (locked) {
      ASSERT_EQ(flock(lock, LOCK_EX), 0);
    }
    PtySession& s = Start("tavkey");
    ASSERT_TRUE(s.WaitForText(11, 2, "Enter a letter A-D -->")) << s.ScreenDump();
    // The menu is on screen by now, so the clean-up at start is over. The file must be there
    // exactly when the lock was held.
    EXPECT_EQ(fs::exists(dir_ / "names.new"), locked);
    close(lock);
    s.Send("d");
    EXPECT_EQ(s.WaitForExit(), 0);
  }
}

}  // namespace
}  // namespace tavex::e2e
