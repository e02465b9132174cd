// Text in scripts other than the Latin one written in Latin letters, by ICU's transliterators,
// so that a name code page 437 cannot hold becomes one it can rather than a refusal.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tavex {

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
  // Text ICU cannot load a transliterator for comes back as it was.
  std::string Romanise(std::string_view utf8) const;

 private:
  struct Transliterators;
  std::unique_ptr<Transliterators> t_;
};

}  // namespace tavex
