/*
 * Finds, loads and measures the two fonts that stand in for the PCL faces. Fontconfig turns a
 * family name into a file, FreeType opens it, and the family is compared at both steps so that a
 * substitute font ends in a DrawingError. A FaceSet owns the library handle and both faces, and
 * SharedFaces keeps one set for the whole process.
 */
#include "drawing/faces.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>

namespace tavex {

namespace {

constexpr const char* kFontPackage = "fonts-liberation2";

LoadedFace LoadFace(FT_Library library, const std::string& family) {
  LoadedFace loaded;
  loaded.file = FindFaceFile(family);
  if (FT_New_Face(library, loaded.file.c_str(), 0, &loaded.face) != 0) {
    throw DrawingError("cannot load the face " + family + " from " + loaded.file);
  }
  loaded.family = loaded.face->family_name ? loaded.face->family_name : "";
  loaded.style = loaded.face->style_name ? loaded.face->style_name : "";
  // Checks the name inside the file itself, since FindFaceFile compared what fontconfig reported.
  // The name is already copied, so the face can be freed before the message is built.
  if (loaded.family != family) {
    const std::string found = loaded.family;
    FT_Done_Face(loaded.face);
    throw DrawingError(loaded.file + " holds " + found + ", not " + family);
  }
  return loaded;
}

}  // namespace

const char* StandInFamily(PclFace face) {
  return face == PclFace::kCgTimes ? "Liberation Serif" : "Liberation Mono";
}

std::string FindFaceFile(const std::string& family) {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) throw DrawingError("fontconfig cannot be set up");
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>("Regular"));
  // FcFontMatch expects both substitutions to have been applied to the pattern first.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  std::string file, found;
  if (match) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &value) == FcResultMatch) {
      // The string belongs to match, so it is copied before the pattern is destroyed.
      file = reinterpret_cast<const char*>(value);
    }
    if (FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch) {
      found = reinterpret_cast<const char*>(value);
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  // fontconfig answers every request with some face; another family is not the face asked for.
  if (file.empty() || found != family) {
    throw DrawingError("the face " + family + " is not installed (fontconfig offers " +
                       (found.empty() ? std::string("nothing") : found) + "); install " +
                       kFontPackage);
  }
  return file;
}

struct FaceSet::Library {
  FT_Library ft = nullptr;
};

FaceSet::FaceSet() : library_(std::make_unique<Library>()) {
  if (FT_Init_FreeType(&library_->ft) != 0) throw DrawingError("FreeType cannot be set up");
  try {
    times_ = LoadFace(library_->ft, StandInFamily(PclFace::kCgTimes));
    courier_ = LoadFace(library_->ft, StandInFamily(PclFace::kCourier));
  } catch (...) {
    // The destructor does not run when a constructor throws, so what was loaded is freed here.
    // courier_ needs no check, being the last thing loaded.
    if (times_.face) FT_Done_Face(times_.face);
    FT_Done_FreeType(library_->ft);
    throw;
  }
}

FaceSet::~FaceSet() {
  // Faces go before the library, because FT_Done_FreeType frees any face still open and would
  // leave these pointers dangling.
  if (times_.face) FT_Done_Face(times_.face);
  if (courier_.face) FT_Done_Face(courier_.face);
  FT_Done_FreeType(library_->ft);
}

const LoadedFace& FaceSet::Face(PclFace face) const {
  return face == PclFace::kCgTimes ? times_ : courier_;
}

// Gives the advance as a fraction of the font size: unscaled, 1229 units in a face of 2048 per em
// come to about 0.6. A character the face lacks is measured as its missing glyph, and a glyph that
// fails to load counts as half an em. Loading overwrites the face's one glyph slot, so threads
// must not measure with the same face at once.
double FaceSet::AdvanceEm(PclFace which, char32_t ch) const {
  FT_Face face = Face(which).face;
  const FT_UInt index = FT_Get_Char_Index(face, ch);
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) != 0) return 0.5;
  return static_cast<double>(face->glyph->metrics.horiAdvance) / face->units_per_EM;
}

const FaceSet& SharedFaces() {
  static std::once_flag once;
  static std::unique_ptr<FaceSet> faces;
  static std::string error;
  std::call_once(once, [] {
    try {
      faces = std::make_unique<FaceSet>();
    } catch (const DrawingError& e) {
      // Catching the error lets call_once count as done, so a failed load is not retried and later
      // calls throw the same message again.
      error = e.what();
    }
  });
  if (!faces) throw DrawingError(error);
  return *faces;
}

}  // namespace tavex
