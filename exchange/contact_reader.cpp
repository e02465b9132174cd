#include "exchange/contact_reader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "exchange/abook_reader.h"
#include "exchange/charset.h"
#include "exchange/csv_reader.h"
#include "exchange/input_error.h"
#include "exchange/vcard_reader.h"

namespace tavex {

namespace {

constexpr std::size_t kLookedAt = 4096;  // what tells a format from another

// Whether the source holds a NUL anywhere.
bool HoldsNul(ByteBlocks& source) {
  std::string block(kTextBlock, '\0');
  std::uint64_t at = 0;
  while (const std::size_t n = source.ReadAt(at, block.data(), block.size())) {
    if (std::memchr(block.data(), '\0', n)) return true;
    at += n;
  }
  return false;
}

// The first kLookedAt bytes of the source.
std::string RawHead(ByteBlocks& source) {
  std::string head(kLookedAt, '\0');
  std::size_t have = 0;
  while (have < head.size()) {
    const std::size_t n = source.ReadAt(have, head.data() + have, head.size() - have);
    if (n == 0) break;
    have += n;
  }
  head.resize(have);
  return head;
}

}  // namespace

ContactInput::ContactInput(ByteBlocks& source, const ReadSettings& settings, std::size_t block)
    : source_(source), block_(block) {
  const std::string head = RawHead(source);
  const std::string_view raw = head;
  if (!settings.charset.empty()) {
    // A vCard's values are converted one by one, after their transfer encoding is undone.
    if (LooksLikeVCard(raw) && !HoldsNul(source)) {
      format_ = ContactFormat::kVCard;
      charset_ = value_charset_ = settings.charset;
      return;
    }
    decode_ = settings.charset;
    drop_mark_ = true;
  } else if (raw.starts_with("\xEF\xBB\xBF")) {
    start_ = 3;
  } else if (raw.starts_with("\xFF\xFE") || raw.starts_with("\xFE\xFF")) {
    // Only UTF-16 needs decoding; otherwise the bytes are read as they are.
    start_ = 2;
    decode_ = raw[0] == '\xFF' ? "UTF-16LE" : "UTF-16BE";
  }
  // Once through the text: a byte the set cannot decode, a NUL, and (for text read as it is)
  // the first byte that is not UTF-8, each stop the whole file before any contact.
  std::uint64_t nul = UINT64_MAX, bad = UINT64_MAX;
  std::string first;  // the text's beginning, up to its first row's end and kLookedAt at least
  {
    TextWindow window(source, start_, decode_, drop_mark_, block_);
    bool first_done = false;
    while (window.More() || !window.text().empty()) {
      const std::string_view text = window.text();
      if (!first_done) {
        first.append(text);
        first_done =
            window.ended() || (first.size() >= kLookedAt && FirstRowEnd(first) < first.size());
      }
      if (nul == UINT64_MAX) {
        if (const void* p = std::memchr(text.data(), '\0', text.size())) {
          nul =
              window.offset() + static_cast<std::size_t>(static_cast<const char*>(p) - text.data());
        }
      }
      std::size_t checked = text.size();
      if (decode_.empty() && bad == UINT64_MAX) {
        const std::size_t at = FindInvalidUtf8(text);
        if (at != std::string_view::npos && !window.ended() && text.size() - at < 4) {
          checked = at;  // a character the block cuts: seen whole with the next
        } else if (at != std::string_view::npos) {
          bad = window.offset() + at;
        }
      }
      window.Consume(checked);
      if (window.ended() && window.text().empty()) break;
    }
  }
  if (nul != UINT64_MAX) throw InputError(LineOfText(nul), "a NUL byte: not a text file");
  if (LooksLikeVCard(first)) {
    format_ = ContactFormat::kVCard;
    value_charset_ = "UTF-8";
    return;
  }
  const auto not_utf8 = [&] {
    if (bad != UINT64_MAX) throw InputError(LineOfText(bad), "bytes that are not UTF-8 text");
  };
  if (LooksLikeAbook(first)) {
    not_utf8();
    format_ = ContactFormat::kAbook;
    charset_ = settings.charset;
    return;
  }
  if (HasContactHeader(first)) {
    format_ = ContactFormat::kCsv;
    // Outlook's and Excel's CSV is Windows-1252 unless asked for otherwise.
    if (settings.charset.empty() && start_ == 0 && bad != UINT64_MAX) {
      decode_ = charset_ = "WINDOWS-1252";
      guessed_ = true;
      TextWindow window(source, start_, decode_, false, block_);
      while (window.More()) window.Consume(window.text().size());
      return;
    }
    not_utf8();
    charset_ = settings.charset;
    return;
  }
  throw InputError(1,
                   "neither a vCard, an abook file nor a CSV file whose first row names its "
                   "columns (Name, First Name, Last Name, Street, City, ...)");
}

int ContactInput::LineOfText(std::uint64_t offset) const {
  TextWindow window(source_, start_, decode_, drop_mark_, block_);
  LineCounter counter;
  while (window.offset() + window.text().size() <= offset && window.More()) {
    const std::string_view text = window.text();
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(text.size(), offset - window.offset()));
    counter.Count(text.substr(0, n));
    window.Consume(n);
  }
  const std::string_view text = window.text();
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>(text.size(), offset - window.offset()));
  counter.Count(text.substr(0, n));
  return counter.LineAt(text.substr(n));
}

void ContactInput::ForEach(const ContactTake& take) const {
  TextWindow window(source_, start_, decode_, drop_mark_, block_);
  Contact contact;
  if (format_ == ContactFormat::kVCard) {
    VCardReader reader(window, value_charset_);
    while (reader.Next(contact)) {
      if (!take(contact)) return;
    }
  } else if (format_ == ContactFormat::kAbook) {
    AbookReader reader(window);
    while (reader.Next(contact)) {
      if (!take(contact)) return;
    }
  } else {
    CsvReader reader(window);
    while (reader.Next(contact)) {
      if (!take(contact)) return;
    }
  }
}

std::size_t ContactInput::Count() const {
  std::size_t count = 0;
  if (format_ == ContactFormat::kCsv) {
    // A row's cells are all its faults: the contact made of them has none.
    TextWindow window(source_, start_, decode_, drop_mark_, block_);
    CsvReader reader(window);
    while (reader.Pass()) ++count;
    return count;
  }
  ForEach([&](const Contact&) {
    ++count;
    return true;
  });
  return count;
}

ContactList ReadContacts(std::string_view bytes, const ReadSettings& settings) {
  if (bytes.size() > kMaxImportBytes) {
    throw InputError(0, "a file larger than " + std::to_string(kMaxImportBytes >> 20) + " MiB");
  }
  BytesInMemory source(bytes);
  const ContactInput input(source, settings);
  ContactList list{input.format(), {}, input.charset(), input.guessed()};
  input.ForEach([&](const Contact& contact) {
    list.contacts.push_back(contact);
    return true;
  });
  return list;
}

const char* FormatName(ContactFormat format) {
  switch (format) {
    case ContactFormat::kVCard:
      return "vCard";
    case ContactFormat::kAbook:
      return "abook";
    case ContactFormat::kCsv:
      return "CSV";
  }
  return "";
}

}  // namespace tavex
