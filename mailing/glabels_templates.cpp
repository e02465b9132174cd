#include "mailing/glabels_templates.h"

#include <expat.h>

#include <charconv>
#include <cmath>
#include <memory>

namespace tavex {

namespace {

using Attributes = std::map<std::string, std::string>;

Attributes AttributesOf(const XML_Char** atts) {
  Attributes out;
  for (int i = 0; atts[i] && atts[i + 1]; i += 2) out[atts[i]] = atts[i + 1];
  return out;
}

std::string Get(const Attributes& a, const std::string& key) {
  const auto it = a.find(key);
  return it == a.end() ? "" : it->second;
}

// Runs the parser over the text; handlers see every element's start and end.
class Reader {
 public:
  virtual ~Reader() = default;
  void Parse(std::string_view xml) {
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
        XML_ParserCreate("UTF-8"), XML_ParserFree);
    if (!parser) throw TemplateError("out of memory");
    XML_SetUserData(parser.get(), this);
    XML_SetElementHandler(
        parser.get(),
        [](void* self, const XML_Char* name, const XML_Char** atts) {
          static_cast<Reader*>(self)->Start(name, AttributesOf(atts));
        },
        [](void* self, const XML_Char* name) { static_cast<Reader*>(self)->End(name); });
    if (xml.size() > kMaxTemplateFileBytes) throw TemplateError("larger than 8 MiB");
    if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) ==
        XML_STATUS_ERROR) {
      throw TemplateError(std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) +
                          " at line " + std::to_string(XML_GetCurrentLineNumber(parser.get())));
    }
  }

 protected:
  virtual void Start(const std::string& name, const Attributes& a) = 0;
  virtual void End(const std::string&) {}
};

class PaperReader : public Reader {
 public:
  PaperTable papers;

 private:
  void Start(const std::string& name, const Attributes& a) override {
    if (name != "Paper-size") return;
    double w = 0, h = 0;
    if (ParseTemplateLength(Get(a, "width"), w) && ParseTemplateLength(Get(a, "height"), h) &&
        w > 0 && h > 0) {
      papers[Get(a, "id")] = {w, h};
    }
  }
};

class TemplateReader : public Reader {
 public:
  TemplateReader(const PaperTable& papers, const std::string& source)
      : papers_(papers), source_(source) {}
  std::vector<LabelSheet> sheets;

 private:
  void Start(const std::string& name, const Attributes& a) override {
    if (name == "Template") {
      in_template_ = true;
      shape_done_ = false;
      in_shape_ = false;
      bad_ = false;
      sheet_ = LabelSheet{};
      equiv_ = Get(a, "equiv");
      brand_ = Get(a, "brand");
      sheet_.name = brand_ + " " + Get(a, "part");
      sheet_.description = Get(a, "_description");
      if (sheet_.description.empty()) sheet_.description = Get(a, "description");
      sheet_.source = source_;
      const std::string size = Get(a, "size");
      if (size == "US-Letter") sheet_.paper = "letter";
      if (size == "A4") sheet_.paper = "a4";
      if (const auto it = papers_.find(size); it != papers_.end()) {
        sheet_.paper_width = it->second.first;
        sheet_.paper_height = it->second.second;
      } else if (!ParseTemplateLength(Get(a, "width"), sheet_.paper_width) ||
                 !ParseTemplateLength(Get(a, "height"), sheet_.paper_height)) {
        bad_ = equiv_.empty();
      }
      return;
    }
    if (!in_template_ || shape_done_) return;
    if (name.starts_with("Label-")) {
      in_shape_ = true;
      double w = 0, h = 0;
      if (name == "Label-rectangle" || name == "Label-ellipse") {
        bad_ |=
            !ParseTemplateLength(Get(a, "width"), w) || !ParseTemplateLength(Get(a, "height"), h);
      } else {  // round and cd: a circle of that radius
        bad_ |= !ParseTemplateLength(Get(a, "radius"), w);
        w *= 2;
        h = w;
      }
      sheet_.label_width = w;
      sheet_.label_height = h;
      return;
    }
    if (name == "Layout" && in_shape_) {
      LabelGrid g;
      int nx = 0, ny = 0;
      const std::string sx = Get(a, "nx"), sy = Get(a, "ny");
      std::from_chars(sx.data(), sx.data() + sx.size(), nx);
      std::from_chars(sy.data(), sy.data() + sy.size(), ny);
      g.columns = nx;
      g.rows = ny;
      // An empty or missing offset is 0, as the database writes some.
      const auto length = [&](const char* key, double& out) {
        const std::string v = Get(a, key);
        out = 0;
        return v.empty() || ParseTemplateLength(v, out);
      };
      bad_ |= !length("x0", g.left) || !length("y0", g.top) || !length("dx", g.pitch_x) ||
              !length("dy", g.pitch_y);
      bad_ |= nx < 1 || ny < 1 || nx > 1000 || ny > 1000;
      sheet_.grids.push_back(g);
    }
  }

  void End(const std::string& name) override {
    if (name.starts_with("Label-") && in_shape_) {
      in_shape_ = false;
      shape_done_ = true;  // a template's second shape (a sheet of two sizes) is not used
      return;
    }
    if (name != "Template" || !in_template_) return;
    in_template_ = false;
    if (!equiv_.empty()) {
      const std::string wanted = brand_ + " " + equiv_;
      for (const LabelSheet& s : sheets) {
        if (s.name == wanted) {
          LabelSheet copy = s;
          copy.name = sheet_.name;
          sheets.push_back(std::move(copy));
          return;
        }
      }
      return;
    }
    if (bad_ || sheet_.grids.empty() || !(sheet_.label_width > 0) || !(sheet_.label_height > 0) ||
        !(sheet_.paper_width > 0) || !(sheet_.paper_height > 0) || sheet_.paper_width > 100 * 720 ||
        sheet_.paper_height > 100 * 720) {
      return;
    }
    sheets.push_back(std::move(sheet_));
  }

  const PaperTable& papers_;
  const std::string& source_;
  LabelSheet sheet_;
  std::string equiv_;
  std::string brand_;
  bool in_template_ = false;
  bool in_shape_ = false;
  bool shape_done_ = false;
  bool bad_ = false;
};

}  // namespace

bool ParseTemplateLength(std::string_view text, double& decipoints) {
  static constexpr std::pair<std::string_view, double> kUnits[] = {
      {"in", 720}, {"mm", 720 / 25.4}, {"cm", 7200 / 25.4}, {"pt", 10}, {"pc", 120}};
  double scale = 10;  // points when no unit is written
  for (const auto& [unit, s] : kUnits) {
    if (text.ends_with(unit)) {
      text.remove_suffix(unit.size());
      scale = s;
      break;
    }
  }
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value) || std::fabs(value) > 1e6) {
    return false;
  }
  decipoints = value * scale;
  return true;
}

PaperTable ReadPaperSizes(std::string_view xml) {
  PaperReader reader;
  reader.Parse(xml);
  return reader.papers;
}

std::vector<LabelSheet> ReadTemplates(std::string_view xml, const PaperTable& papers,
                                      const std::string& source) {
  TemplateReader reader(papers, source);
  reader.Parse(xml);
  return std::move(reader.sheets);
}

}  // namespace tavex
