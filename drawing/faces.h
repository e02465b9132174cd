// The faces that stand in for the printer's: found through fontconfig, loaded by their files
// with FreeType, so the face drawn is the one asked for and no other.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "pcl/interpreter.h"

typedef struct FT_FaceRec_* FT_Face;

namespace tavex {

// Anything that keeps an envelope from being drawn: a face missing, cairo failing.
class DrawingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The family that stands in for a printer face: Liberation Serif for CG Times (the widths of
// Times), Liberation Mono for Courier (the widths of Courier).
const char* StandInFamily(PclFace face);

// One face loaded from its file.
struct LoadedFace {
  std::string family;  // as the file names it
  std::string style;
  std::string file;
  FT_Face face = nullptr;
};

// The two stand-in faces, loaded once. Their advance widths are the interpreter's metrics.
class FaceSet : public GlyphMetrics {
 public:
  // Throws DrawingError naming the family and the package that brings it.
  FaceSet();
  ~FaceSet() override;
  FaceSet(const FaceSet&) = delete;
  FaceSet& operator=(const FaceSet&) = delete;

  const LoadedFace& Face(PclFace face) const;
  double AdvanceEm(PclFace face, char32_t ch) const override;

 private:
  struct Library;
  std::unique_ptr<Library> library_;
  LoadedFace times_;
  LoadedFace courier_;
};

// The one FaceSet of the process, loaded on first use.
const FaceSet& SharedFaces();

// The file fontconfig gives for a family's regular style; DrawingError when the best match
// is another family.
std::string FindFaceFile(const std::string& family);

}  // namespace tavex
