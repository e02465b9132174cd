// The sync's two readers of outside bytes: a server's card rewritten from a record, and the
// state file names.sync. The first byte chooses. A card that reads is rewritten into one that
// reads back as the record (for records of plain text); a state is refused with an error or
// read into one that is written back as the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "exchange/input_error.h"
#include "exchange/postal_layout.h"
#include "exchange/vcard_reader.h"
#include "sync/card_edit.h"
#include "sync/sync_state.h"

namespace {

// Printable ASCII with no blank at either end: what every reader gives back as it is.
bool Plain(const std::string& field) {
  if (!field.empty() && (field.front() == ' ' || field.back() == ' ')) return false;
  for (const char c : field) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

void Card(std::string_view bytes) {
  // The record's five fields come first, separated by 01h, then a 00h, then the card.
  const std::size_t nul = bytes.find('\0');
  if (nul == std::string_view::npos) return;
  tavex::NameRecord now;
  int field = 0;
  for (const char c : bytes.substr(0, nul)) {
    if (c == '\x01') {
      if (++field == tavex::kFieldCount) return;
      continue;
    }
    tavex::FieldOf(now, field) += c;
  }
  const std::string card(bytes.substr(nul + 1));
  std::vector<tavex::Contact> contacts;
  try {
    contacts = tavex::ReadVCardContacts(card);
  } catch (const tavex::InputError&) {
    return;
  }
  if (contacts.size() != 1) return;
  const tavex::ContactFields was_fields = tavex::LayOutContact(contacts[0]);
  tavex::NameRecord was;
  for (int i = 0; i < tavex::kFieldCount; ++i) tavex::FieldOf(was, i) = was_fields[i];
  const std::string out = tavex::RewriteCard(card, was, now);
  bool plain = !now.name.empty();
  for (int i = 0; i < tavex::kFieldCount; ++i) plain &= Plain(tavex::FieldOf(now, i));
  std::vector<tavex::Contact> back;
  try {
    back = tavex::ReadVCardContacts(out);
  } catch (const tavex::InputError&) {
    std::abort();  // a card that read was rewritten into one that does not
  }
  if (back.size() != 1) std::abort();
  if (!plain) return;
  const tavex::ContactFields fields = tavex::LayOutContact(back[0]);
  for (int i = 0; i < tavex::kFieldCount; ++i) {
    // Only a field the rewrite was asked to change is sure to read as the record.
    if (tavex::FieldOf(now, i) != tavex::FieldOf(was, i) && fields[i] != tavex::FieldOf(now, i)) {
      std::abort();
    }
  }
}

void State(std::string_view bytes) {
  tavex::SyncState state;
  try {
    state = tavex::ReadSyncState(bytes);
  } catch (const std::runtime_error&) {
    return;
  }
  const std::string written = tavex::WriteSyncState(state);
  if (tavex::WriteSyncState(tavex::ReadSyncState(written)) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    State(bytes);
  } else {
    Card(bytes);
  }
  return 0;
}
