#include "programs/tavex/address_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "programs/tavex/options.h"
#include "temp_folder.h"

namespace tavex {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TempFolder;
using Source = AddressFolder::Source;

struct Choice {
  std::optional<std::string> option, tavex_home, home;
  std::string path;
  Source source;
  std::optional<std::string> xdg_data_home = std::nullopt;
};

TEST(AddressFolder, OptionThenTavexHomeThenTheDefaultUnderHome) {
  const Choice cases[] = {
      {"/data/x", "/env", "/home/a", "/data/x", Source::kOption},
      {"rel/../x", "/env", "/home/a", "/work/x", Source::kOption},
      {{}, "/env/tavex/", "/home/a", "/env/tavex/", Source::kEnvironment},
      {{}, "mine", "/home/a", "/work/mine", Source::kEnvironment},
      {{}, "", "/home/a", "/home/a/.local/share/tavex", Source::kDefault},
      {{}, {}, "/home/a/", "/home/a/.local/share/tavex", Source::kDefault},
      {{}, {}, "/home/a", "/xdg/data/tavex", Source::kDefault, "/xdg/data"},
      {{}, {}, "/home/a", "/home/a/.local/share/tavex", Source::kDefault, "rel"},
      {{}, "/env", "/home/a", "/env", Source::kEnvironment, "/xdg/data"},
  };
  for (const Choice& c : cases) {
    SCOPED_TRACE(c.path);
    const AddressFolder folder =
        ChooseAddressFolder(c.option, c.tavex_home, c.home, "/work", c.xdg_data_home);
    EXPECT_EQ(folder.path, c.path);
    EXPECT_EQ(folder.source, c.source);
  }
}

// Records the questions and gives the same answer to each.
struct Answers {
  bool yes = true;
  std::vector<std::string> asked;
  Asker asker() {
    return [this](const std::string& situation, const std::string& question) {
      asked.push_back(situation + " | " + question);
      return yes;
    };
  }
};

class EnterFolderTest : public ::testing::Test {
 protected:
  TempFolder temp_;
};

TEST_F(EnterFolderTest, MakesAMissingFolderWithAnEmptyNamesFileAndTheExampleSettings) {
  Answers answers;
  const AddressFolder folder{temp_.File("a/tavex"), Source::kDefault};
  EnterFolder(folder, answers.asker());
  EXPECT_THAT(answers.asked, ElementsAre(HasSubstr(folder.path + " does not exist yet")));
  EXPECT_EQ(temp_.Read("a/tavex/names.dat"), "");
  EXPECT_EQ(temp_.Read("a/tavex/env.dat"), "PROPORTIONAL\r\n6\r\n40\r\n");
  EXPECT_EQ(std::filesystem::current_path(), folder.path);
}

TEST_F(EnterFolderTest, MakesNothingWhenTheAnswerIsNo) {
  Answers answers;
  answers.yes = false;
  const AddressFolder folder{temp_.File("tavex"), Source::kEnvironment};
  EXPECT_THROW(EnterFolder(folder, answers.asker()), CommandError);
  EXPECT_EQ(answers.asked.size(), 1u);
  EXPECT_FALSE(temp_.Exists("tavex"));

  temp_.Write("tavex/env.dat", "X\r\n");
  EXPECT_THROW(EnterFolder(folder, answers.asker()), CommandError);
  EXPECT_FALSE(temp_.Exists("tavex/names.dat"));
}

TEST_F(EnterFolderTest, AsksOnlyForWhatIsMissingAndKeepsWhatIsThere) {
  struct Case {
    std::vector<std::string> present;
    const char* asked;  // nullptr: no question
  };
  const Case cases[] = {
      {{"names.dat", "env.dat"}, nullptr},
      {{"NAMES.DAT", "Env.Dat"}, nullptr},  // found as the programs find them
      {{"names.dat"}, "has no env.dat"},
      {{"env.dat"}, "has no names.dat"},
      {{}, "has no names.dat and no env.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked ? c.asked : "nothing");
    TempFolder temp;
    for (const auto& name : c.present) temp.Write(name, "kept " + name);
    Answers answers;
    EnterFolder({temp.path(), Source::kOption}, answers.asker());
    if (c.asked) {
      EXPECT_THAT(answers.asked, ElementsAre(HasSubstr(c.asked)));
    } else {
      EXPECT_TRUE(answers.asked.empty());
    }
    for (const auto& name : c.present) EXPECT_EQ(temp.Read(name), "kept " + name);
  }
}

TEST_F(EnterFolderTest, RefusesAFolderOfTheOptionThatIsMissingOrNotAFolder) {
  Answers answers;
  temp_.Write("file", "");
  for (const char* name : {"missing", "file"}) {
    SCOPED_TRACE(name);
    try {
      EnterFolder({temp_.File(name), Source::kOption}, answers.asker());
      ADD_FAILURE() << "entered";
    } catch (const CommandError& error) {
      EXPECT_THAT(error.what(), HasSubstr(temp_.File(name)));
    }
  }
  EXPECT_TRUE(answers.asked.empty());
  EXPECT_FALSE(temp_.Exists("missing"));
}

TEST_F(EnterFolderTest, AFolderThatCannotBeMadeIsOneLineNamingIt) {
  temp_.Write("plain", "");  // a file where a folder would have to go
  Answers answers;
  try {
    EnterFolder({temp_.File("plain/tavex"), Source::kDefault}, answers.asker());
    ADD_FAILURE() << "made";
  } catch (const CommandError& error) {
    EXPECT_THAT(error.what(), HasSubstr(temp_.File("plain/tavex")));
    EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace tavex
