// Text in scripts other than the Latin one written in Latin letters, by ICU's transliterators
// (in the Unicode module, loaded by the first such text), so that a name code page 437 cannot
// hold becomes one it can rather than a refusal.
#pragma once

#include <string>
#include <string_view>

namespace tavex {

struct Transliterators;
struct UnicodeModule;

class Romaniser {
 public:
  Romaniser();
  ~Romaniser();
  Romaniser(const Romaniser&) = delete;
  Romaniser& operator=(const Romaniser&) = delete;

  // utf8 must be well-formed. Han, kana and hangul come out in plain ASCII with capitals at
  // the word starts ("李小龍" as "Li Xiao Long"); other scripts in Latin letters that keep their
  // accents ("Γιώργος" as "Gió̱rgos"), for the code page's own conversion to take on; Cyrillic
  // by BGN/PCGN in ASCII ("Ольга" as "Ol'ga").
  // Text ICU cannot load a transliterator for comes back as it was, and so does all text when
  // the Unicode module cannot be loaded.
  std::string Romanise(std::string_view utf8) const;

 private:
  mutable bool opened_ = false;
  mutable const UnicodeModule* module_ = nullptr;
  mutable Transliterators* t_ = nullptr;
};

}  // namespace tavex
