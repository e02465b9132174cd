#include "programs/tavfind/search_pass.h"

#include <array>
#include <cstddef>

#include "cards/notices.h"
#include "console/core/console.h"
#include "console/files/data_files.h"
#include "console/line/line_reader.h"
#include "names/match.h"
#include "programs/tavfind/cards.h"
#include "programs/tavfind/listing.h"
#include "programs/tavfind/names_file.h"
#include "programs/tavfind/state.h"

namespace tavex {

namespace {

struct Category {
  const char* choice;
  const char* prompt;
  Text NameRecord::*field;
  void (*card)(const NameRecord& record);
};

constexpr const char* kAddressPrompt = "Enter Address String to search for: (may be partial word)";

const std::array<Category, 5> kCategories = {{
    {"A", "Enter a Name to search for (Partial name OK) ", &NameRecord::name, ShowCardA},
    {"B", kAddressPrompt, &NameRecord::address1, ShowCardB},
    {"C", kAddressPrompt, &NameRecord::address2, ShowCardC},
    {"D", kAddressPrompt, &NameRecord::address3, ShowCardD},
    {"E", kAddressPrompt, &NameRecord::address4, ShowCardE},
}};

// "catagory" is how the menu has always read; users and their notes know it that way.
void ShowCategoryMenu() {
  ClearScreen();
  WriteLine("Enter a catagory to search - the choices are:");
  WriteLine("");
  WriteLine("");
  WriteLine("     A. Name            :");
  WriteLine("     B. Address line 1  :");
  WriteLine("     C. Address line 2  :");
  WriteLine("     D. Address line 3  :");
  WriteLine("     E. Address line 4  :");
  WriteLine("     F. DISPLAY ALL NAMES IN DATABASE:");
  SetCursor(11, 2);
  SetColors(12);
  WriteLine("Enter a letter A-F -->");
}

void Search(FindSession& session, std::size_t index) {
  const Category& category = kCategories[index];
  Text& search_text = session.search_text[index];
  SetCursor(12, 2);
  ReadLine(category.prompt, search_text);
  search_text = UpperCase(search_text);
  NameRecord& record = session.record;
  for (std::int64_t n = 1; n <= session.record_total; ++n) {
    // The last record is read whatever it holds: it is what the session is left with.
    n += SkipUnmatchedRecords(kNamesFile, session.record_total - n, static_cast<int>(index),
                              search_text);
    ReadNameRecord(record);
    if (FieldMatches(record.*category.field, search_text)) category.card(record);
  }
}

void ImproperChoice() {
  ShowImproperChoice();
  ClearScreen();
  CloseNamesFile();
}

void EndOfDataQuestion() {
  ShowEndOfDataQuestion();
  const char answer = ReadChoice("YN", ShowPressYOrN);
  CloseNamesFile();
  if (answer == 'N') {
    SetColors(15, 0);
    ClearScreen();
    EndProgram();
  }
}

}  // namespace

void SearchPass(FindSession& session) {
  SetColors(15, 0);
  OpenNamesFile();
  ShowCategoryMenu();
  // While the menu waits for a key, the listing's proof has the time and the processors; a
  // search takes them back. The menu is on the screen before the proof goes.
  PresentScreen();
  session.listing_proof.Go(kNamesFileName, session.record_total, session.count_proof);
  session.menu_choice = UpperCase(ReadKey());
  if (!TextEquals(session.menu_choice, "F")) session.listing_proof.Hold();
  SetCursor(11, 25);
  SetColors(14);
  WriteLine(session.menu_choice);
  SetColors(15, 0);
  for (std::size_t i = 0; i < kCategories.size(); ++i) {
    if (TextEquals(session.menu_choice, kCategories[i].choice)) {
      Search(session, i);
      EndOfDataQuestion();
      return;
    }
  }
  if (TextEquals(session.menu_choice, "F")) {
    ShowFullListing(session);
    EndOfDataQuestion();
    return;
  }
  ImproperChoice();
}

void StartTavfind(FindSession& session) {
  ClearScreen();
  // Shown before the count, which may take long (a large file, or a slow source).
  PresentScreen();
  CountRecords(session);
}

void RunTavfind(LinesCountedAhead* ahead) {
  FindSession session;
  session.counted_ahead = ahead;
  StartTavfind(session);
  for (;;) SearchPass(session);
}

}  // namespace tavex
