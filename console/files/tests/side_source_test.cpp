// The source a thread reads names.dat through beside the numbered files: it never raises, a
// stop spoils what is read from then on, and its identity tells a changed file.
#include "console/files/side_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "console/files/data_files.h"
#include "console/testing/temp_dir.h"

namespace tavex {
namespace {

class SideSourceTest : public ::testing::Test {
 protected:
  std::string ReadAll(SideSource& source) {
    std::string out;
    std::uint8_t buffer[7];
    for (std::size_t got; (got = source.Read(buffer, sizeof buffer)) > 0;) {
      out.append(reinterpret_cast<const char*>(buffer), got);
    }
    return out;
  }

  testing::TempDir dir_{"side-source-test"};
  testing::CurrentDirectory in_dir_{dir_.path()};
};

TEST_F(SideSourceTest, ReadsTheFileAndStopsWithoutRaising) {
  dir_.Write("names.dat", "Ann,1,2,3,4\r\nBob,5,6,7,8\r\n");
  const auto source = SideSource::Open("NAMES.DAT");  // found as the numbered files find it
  ASSERT_TRUE(source);
  EXPECT_EQ(ReadAll(*source), "Ann,1,2,3,4\r\nBob,5,6,7,8\r\n");
  EXPECT_FALSE(source->spoilt());

  source->Seek(4);
  source->Stop();
  std::uint8_t byte = 0;
  EXPECT_EQ(source->Read(&byte, 1), 0u);
  EXPECT_EQ(source->ReadAt(0, &byte, 1), -1);
  EXPECT_TRUE(source->spoilt());
  EXPECT_FALSE(source->faulted());

  source->Resume();
  EXPECT_FALSE(source->spoilt());
  EXPECT_EQ(ReadAll(*source), "1,2,3,4\r\nBob,5,6,7,8\r\n");
}

TEST_F(SideSourceTest, OpensOnlyARegularFile) {
  ::mkdir(dir_.File("folder").c_str(), 0700);
  ASSERT_EQ(::mkfifo(dir_.File("fifo").c_str(), 0600), 0);  // without a writer: must not wait
  for (const char* name : {"missing.dat", "folder", "fifo", "bad|name"}) {
    EXPECT_FALSE(SideSource::Open(name)) << name;
  }
}

TEST_F(SideSourceTest, IdentityTellsTheSameFileFromAChangedOne) {
  dir_.Write("names.dat", "Ann,1,2,3,4\r\n");
  const auto source = SideSource::Open("names.dat");
  ASSERT_TRUE(source);
  OpenInputFile("names.dat", 1);
  EXPECT_EQ(IdentityOfFile(1), source->identity());
  CloseFile(1);
  EXPECT_EQ(source->IdentityNow(), source->identity());

  std::ofstream(dir_.File("names.dat"), std::ios::app) << "Bob,5,6,7,8\r\n";
  EXPECT_NE(source->IdentityNow(), source->identity());
  OpenInputFile("names.dat", 1);
  EXPECT_NE(IdentityOfFile(1), source->identity());
  CloseFile(1);

  OpenInputSource(MemorySource("Ann,1,2,3,4\r\n"), 1);
  EXPECT_FALSE(IdentityOfFile(1));  // bytes in memory: nothing to compare
  CloseFile(1);
}

}  // namespace
}  // namespace tavex
