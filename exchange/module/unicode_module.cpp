#include "exchange/module/unicode_module.h"

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <memory>

namespace tavex {

struct Transliterators {
  std::unique_ptr<icu::Transliterator> any;       // every script into Latin letters
  std::unique_ptr<icu::Transliterator> cyrillic;  // into ASCII, BGN/PCGN
  std::unique_ptr<icu::Transliterator> cjk;       // Chinese, Japanese and Korean into ASCII
};

namespace {

std::unique_ptr<icu::Transliterator> Open(const char* id) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Transliterator> t(
      icu::Transliterator::createInstance(id, UTRANS_FORWARD, status));
  if (U_FAILURE(status)) return nullptr;
  return t;
}

enum class Scripts { kOther, kCyrillic, kEastAsian };

Scripts ScriptsOf(const icu::UnicodeString& text) {
  Scripts found = Scripts::kOther;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &status);
    if (script == USCRIPT_HAN || script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA ||
        script == USCRIPT_HANGUL) {
      return Scripts::kEastAsian;
    }
    if (script == USCRIPT_CYRILLIC) found = Scripts::kCyrillic;
    i += U16_LENGTH(c);
  }
  return found;
}

Transliterators* OpenRomaniser() {
  auto* t = new Transliterators;
  // Greek by the UN's system, then any other script.
  t->any = Open("Greek-Latin/UNGEGN; Any-Latin");
  if (!t->any) t->any = Open("Any-Latin");
  // BGN/PCGN writes the soft sign as a modifier letter, which ASCII writes as an apostrophe.
  t->cyrillic = Open("Russian-Latin/BGN; Any-Latin; Latin-ASCII");
  // Han-Latin writes pinyin with tone marks and no capitals; names want neither.
  t->cjk = Open("Any-Latin; Latin-ASCII; Any-Title");
  return t;
}

void CloseRomaniser(Transliterators* t) {
  delete t;
}

bool Romanise(const Transliterators* t, std::string_view utf8, std::string& out) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  const Scripts scripts = ScriptsOf(text);
  icu::Transliterator* chosen = scripts == Scripts::kEastAsian  ? t->cjk.get()
                                : scripts == Scripts::kCyrillic ? t->cyrillic.get()
                                                                : t->any.get();
  if (!chosen) return false;
  chosen->transliterate(text);
  out.clear();
  text.toUTF8String(out);
  return true;
}

void FoldName(std::string_view utf8, std::string& out) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  text.foldCase();
  icu::UnicodeString kept;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    if (u_isalnum(c)) kept.append(c);
    i += U16_LENGTH(c);
  }
  out.clear();
  kept.toUTF8String(out);
}

constexpr UnicodeModule kModule = {
    .open_romaniser = OpenRomaniser,
    .close_romaniser = CloseRomaniser,
    .romanise = Romanise,
    .fold_name = FoldName,
};

}  // namespace
}  // namespace tavex

#define TAVEX_ENTRY_NAME_(version) tavex_unicode_module_##version
#define TAVEX_ENTRY_NAME(version) TAVEX_ENTRY_NAME_(version)

extern "C" __attribute__((visibility("default"))) const tavex::UnicodeModule* TAVEX_ENTRY_NAME(
    TAVEX_MODULE_SYMBOL_VERSION)() {
  return &tavex::kModule;
}
