// tavex --check run as a program, beside the printer module the build made or without it: a
// target that needs the module says why it cannot be opened.
#include <stdlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "console/testing/command_output.h"
#include "temp_folder.h"

namespace tavex {
namespace {

using ::testing::HasSubstr;
using testing::TempFolder;

// The report of `program --check`, its lines joined by blanks.
std::string CheckReport(const std::string& program, const std::string& target) {
  setenv("TAVEX_LPT1", target.c_str(), 1);
  const std::string out = testing::CommandOutput("'" + program + "' --check 2>&1");
  unsetenv("TAVEX_LPT1");
  return std::regex_replace(out, std::regex("\n +"), " ");
}

TEST(PrinterModuleTest, TheBuiltProgramLoadsIt) {
  TempFolder temp;
  temp.Write("out/keep", "");
  const std::string report = CheckReport(TAVEX_PROGRAM_DIR "/tavex", "preview:" + temp.File("out"));
  EXPECT_THAT(report, HasSubstr("preview:" + temp.File("out") + " can be opened now."));
}

// What --check says of a preview folder and of the faces, and that it makes nothing.
TEST(PrinterModuleTest, TheCheckOfAPreviewFolderAndTheFaces) {
  struct Case {
    const char* name;
    const char* folder;  // under the test's folder, where "out" exists
    bool no_fonts;       // fontconfig given a configuration that finds no face
    bool ready;
    const char* says;
  };
  const Case cases[] = {
      {"there", "out", false, true, " can be opened now."},
      {"missing", "out/new", false, true, "does not exist yet; the first envelope makes it."},
      {"missing parent", "out/no/new", false, false, "where it would be made."},
      {"a file", "out/keep", false, false, "is not a folder"},
      {"no faces", "out", true, false, "envelopes cannot be drawn: the face Liberation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    temp.Write("out/keep", "");
    temp.Write("fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
    if (c.no_fonts) setenv("FONTCONFIG_FILE", temp.File("fonts.conf").c_str(), 1);
    const std::string report =
        CheckReport(TAVEX_PROGRAM_DIR "/tavex", "preview:" + temp.File(c.folder));
    unsetenv("FONTCONFIG_FILE");
    EXPECT_THAT(report, HasSubstr(c.says));
    const std::string printer = report.substr(report.find("Envelopes go to:"));
    EXPECT_EQ(c.ready, printer.find("Problem:") == std::string::npos) << report;
    EXPECT_FALSE(std::filesystem::exists(temp.File("out/new")));
  }
}

TEST(PrinterModuleTest, AModuleThatCannotBeLoadedIsToldWithItsPlace) {
  struct Case {
    const char* name;
    std::optional<std::string> module;  // what is at the module's place
    const char* why;
  };
  const Case cases[] = {
      {"missing", std::nullopt, "cannot open shared object file"},
      {"not a shared object", std::string(256, 'x'), "invalid ELF header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    std::filesystem::create_directories(temp.File("bin"));
    std::filesystem::copy_file(TAVEX_PROGRAM_DIR "/tavex", temp.File("bin/tavex"));
    const std::string module = temp.File("bin/" TAVEX_MODULE_FROM_BIN "/printers.so");
    if (c.module) temp.Write("bin/" TAVEX_MODULE_FROM_BIN "/printers.so", *c.module);
    temp.Write("out/keep", "");
    const std::string report = CheckReport(temp.File("bin/tavex"), "preview:" + temp.File("out"));
    EXPECT_THAT(report,
                HasSubstr("preview:" + temp.File("out") +
                          " cannot be opened: the printer module is not loaded: " + module + ": "));
    EXPECT_THAT(report, HasSubstr(c.why));
  }
}

#ifdef TAVEX_MODULE_HAS_CUPS
TEST(PrinterModuleTest, WithoutItTheListingSaysWhyCupsIsNotAsked) {
  TempFolder temp;
  const std::string program = temp.File("bin/tavex");
  std::filesystem::create_directories(temp.File("bin"));
  std::filesystem::copy_file(TAVEX_PROGRAM_DIR "/tavex", program);
  const std::string module = temp.File("bin/" TAVEX_MODULE_FROM_BIN "/printers.so");
  const testing::CommandRun run = testing::RunCommand("'" + program + "' --printers");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(
      run.out,
      HasSubstr("CUPS cannot be asked: the printer module is not loaded: " + module + ": "));
}
#endif

}  // namespace
}  // namespace tavex
