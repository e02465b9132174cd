// Any bytes as a glabels-data templates file and as its paper sizes: no crash, and every sheet
// read has labels of a size on paper of a size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mailing/glabels_templates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  tavex::PaperTable papers = {{"A4", {5953, 8419}}};
  try {
    for (const auto& [id, size] : tavex::ReadPaperSizes(xml)) papers[id] = size;
  } catch (const tavex::TemplateError&) {
  }
  try {
    for (const tavex::LabelSheet& s : tavex::ReadTemplates(xml, papers, "fuzz")) {
      if (s.Count() <= 0 || !(s.label_width > 0) || !(s.paper_width > 0)) std::abort();
      tavex::PlaceOfLabel(s, s.Count() - 1);
    }
  } catch (const tavex::TemplateError&) {
  }
  return 0;
}
