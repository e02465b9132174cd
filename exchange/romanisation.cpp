#include "exchange/romanisation.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

namespace tavex {

struct Romaniser::Transliterators {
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

}  // namespace

Romaniser::Romaniser() : t_(std::make_unique<Transliterators>()) {
  // Greek by the UN's system, then any other script.
  t_->any = Open("Greek-Latin/UNGEGN; Any-Latin");
  if (!t_->any) t_->any = Open("Any-Latin");
  // BGN/PCGN writes the soft sign as a modifier letter, which ASCII writes as an apostrophe.
  t_->cyrillic = Open("Russian-Latin/BGN; Any-Latin; Latin-ASCII");
  // Han-Latin writes pinyin with tone marks and no capitals; names want neither.
  t_->cjk = Open("Any-Latin; Latin-ASCII; Any-Title");
}

Romaniser::~Romaniser() = default;

std::string Romaniser::Romanise(std::string_view utf8) const {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  const Scripts scripts = ScriptsOf(text);
  icu::Transliterator* t = scripts == Scripts::kEastAsian  ? t_->cjk.get()
                           : scripts == Scripts::kCyrillic ? t_->cyrillic.get()
                                                           : t_->any.get();
  if (!t) return std::string(utf8);
  t->transliterate(text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace tavex
