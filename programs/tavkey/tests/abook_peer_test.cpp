// TAVEX's exports read by the real abook, and abook's own exports read by TAVEX: every field
// where the other program keeps it. Skipped where abook is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "console/testing/command_output.h"
#include "console/testing/temp_dir.h"
#include "console/testing/test_text.h"
#include "programs/tavkey/exchange_command.h"

namespace tavex {
namespace {

using testing::TempDir;

constexpr const char* kAbook = "/usr/bin/abook";

// Records as TAVKEY keeps them, one a country's format, with a second street line.
const std::string kRecords =
    "Alice Example,1600 Amphitheatre Pkwy,\"Mountain View, CA 94043\",USA,\r\n"
    "Anna Schmidt,Hauptstra\xE1"
    "e 5,Hinterhaus,10115 Berlin,GERMANY\r\n"
    "Dan Brown,7 Elm Road,Oxford,OX1 2JD,UNITED KINGDOM\r\n"
    "Marie Tremblay,1 Rue Sparks,OTTAWA ON  K1A 0B1,CANADA,\r\n"
    "Taro Yamada,1-1 Marunouchi,\"Chiyoda-ku, Tokyo 100-0005\",JAPAN,\r\n";

// The same records in abook's own file, as abook 0.6.1 writes it.
const std::string kAbookFile =
    "# abook addressbook file\n\n[format]\nprogram=abook\nversion=0.6.1\n\n\n"
    "[0]\nname=Alice Example\naddress=1600 Amphitheatre Pkwy\ncity=Mountain View\nstate=CA\n"
    "zip=94043\ncountry=USA\n\n"
    "[1]\nname=Anna Schmidt\naddress=Hauptstraße 5\naddress2=Hinterhaus\ncity=Berlin\n"
    "zip=10115\ncountry=GERMANY\n\n"
    "[2]\nname=Dan Brown\naddress=7 Elm Road\ncity=Oxford\nzip=OX1 2JD\n"
    "country=UNITED KINGDOM\n\n"
    "[3]\nname=Marie Tremblay\naddress=1 Rue Sparks\ncity=OTTAWA\nstate=ON\nzip=K1A 0B1\n"
    "country=CANADA\n\n"
    "[4]\nname=Taro Yamada\naddress=1-1 Marunouchi\ncity=Chiyoda-ku\nstate=Tokyo\n"
    "zip=100-0005\ncountry=JAPAN\n\n";

class AbookPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kAbook, X_OK) != 0) GTEST_SKIP() << "abook is not installed";
  }

  int Tavkey(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = RunExchangeCommand(args, dir_.path(), out, err);
    EXPECT_TRUE(status == kExitDone || status == kExitPartial) << out.str() << err.str();
    return status;
  }

  // abook --convert, with a home of the test's own so no one's ~/.abook is read.
  std::string Convert(const std::string& in, const char* from, const char* to) {
    const std::string out = dir_.File("converted");
    unlink(out.c_str());  // abook does not write over a file
    const auto run = testing::RunCommand(
        "HOME='" + dir_.path() + "' " + kAbook + " --convert --informat " + from + " --infile '" +
        dir_.File(in) + "' --outformat " + to + " --outfile '" + out + "' 2>&1");
    EXPECT_EQ(run.status, 0) << run.out;
    return dir_.Read("converted");
  }

  TempDir dir_;
};

TEST_F(AbookPeer, ReadsTavexVCardsWithEveryFieldInItsPlace) {
  for (const char* version : {"3.0", "4.0"}) {
    dir_.Write("names.dat", kRecords);
    Tavkey({"--export", dir_.File("out.vcf"), "--vcard-version", version});
    EXPECT_EQ(Convert("out.vcf", "vcard", "abook"), kAbookFile) << version;
  }
}

TEST_F(AbookPeer, ReadsTavexAbookFilesWithEveryFieldInItsPlace) {
  dir_.Write("names.dat", kRecords);
  Tavkey({"--export", dir_.File("out.abook")});
  EXPECT_EQ(dir_.Read("out.abook"), kAbookFile);
  // abook's own reading of it, written out again as its vCard.
  std::string vcf = Convert("out.abook", "abook", "vcard");
  std::erase(vcf, '\r');
  for (const char* adr : {"ADR:;;1600 Amphitheatre Pkwy;Mountain View;CA;94043;USA\n",
                          "ADR:;Hinterhaus;Hauptstraße 5;Berlin;;10115;GERMANY\n",
                          "ADR:;;7 Elm Road;Oxford;;OX1 2JD;UNITED KINGDOM\n",
                          "ADR:;;1 Rue Sparks;OTTAWA;ON;K1A 0B1;CANADA\n",
                          "ADR:;;1-1 Marunouchi;Chiyoda-ku;Tokyo;100-0005;JAPAN\n"}) {
    EXPECT_NE(vcf.find(adr), std::string::npos) << adr << vcf;
  }
}

TEST_F(AbookPeer, ItsExportsComeInAsTheRecordsTheyWere) {
  dir_.Write("peer.abook", kAbookFile);
  const std::string vcf = Convert("peer.abook", "abook", "vcard");
  dir_.Write("peer.vcf", vcf);
  for (const char* file : {"peer.abook", "peer.vcf"}) {
    unlink(dir_.File("names.dat").c_str());
    EXPECT_EQ(Tavkey({"--import", dir_.File(file)}), kExitDone) << file;
    EXPECT_EQ(dir_.Read("names.dat"), kRecords) << file;
  }
}

}  // namespace
}  // namespace tavex
