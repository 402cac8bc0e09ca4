// The PDF renderer through cairo: the font loaded and measured once, each
// page set on its sheet as it is read, the file written through OutputFile
// (pdf_output.h says how a page fills the paper).
#include "tools/zulprint/pdf_output.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <memory>

#include "core/cp850.h"
#include "tools/zulprint/output_file.h"

namespace zul::print {
namespace {

// A4 portrait in points, and the margins.
constexpr double kPageWidth = 595.276;
constexpr double kPageHeight = 841.890;
constexpr double kMargin = 28.346;  // 10 mm

// Box-drawing glyphs reach from the font's descender to its ascender; they
// meet the next line's when the line pitch is at most this many times the
// font's height.
constexpr double kJoiningPitch = 1.188;
constexpr double kMaxStretch = 1.25;

// The font: the file's bytes, read through the Env, and the FreeType face
// over them. cairo holds the face for as long as it likes, so the whole of
// it is freed by cairo's own release of the font face.
struct LoadedFont {
  std::string bytes;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~LoadedFont() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

const cairo_user_data_key_t kFontKey{};

cairo_font_face_t* LoadFont(Env& env, const std::string& path, double* advance_em,
                            double* ascent_share, std::string* error) {
  auto font = std::make_unique<LoadedFont>();
  std::unique_ptr<File> file = env.Open(path, OpenMode::kRead);
  const int64_t size = file ? file->Size() : -1;
  if (size <= 0 || size > (64 << 20)) {
    *error = "cannot read the font " + path + (file ? "" : ": " + env.LastError());
    return nullptr;
  }
  font->bytes.resize(static_cast<size_t>(size));
  if (file->ReadAt(0, font->bytes.data(), font->bytes.size()) != size ||
      FT_Init_FreeType(&font->library) != 0 ||
      FT_New_Memory_Face(font->library, reinterpret_cast<const FT_Byte*>(font->bytes.data()),
                         static_cast<FT_Long>(font->bytes.size()), 0, &font->face) != 0 ||
      !FT_IS_FIXED_WIDTH(font->face) || font->face->units_per_EM == 0) {
    *error = "the font " + path + " is not a monospaced font FreeType can read";
    return nullptr;
  }
  const FT_Face face = font->face;
  *advance_em = static_cast<double>(face->max_advance_width) / face->units_per_EM;
  const double ascent = face->ascender;
  const double descent = -static_cast<double>(face->descender);
  *ascent_share = ascent + descent > 0 ? ascent / (ascent + descent) : 0.8;
  cairo_font_face_t* cairo_face = cairo_ft_font_face_create_for_ft_face(face, 0);
  if (cairo_font_face_set_user_data(cairo_face, &kFontKey, font.get(), [](void* data) {
        delete static_cast<LoadedFont*>(data);
      }) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(cairo_face);
    *error = "cannot use the font " + path;
    return nullptr;
  }
  font.release();
  return cairo_face;
}

cairo_status_t WriteToOutput(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<OutputFile*>(closure);
  return out->Write(std::string_view(reinterpret_cast<const char*>(data), length))
             ? CAIRO_STATUS_SUCCESS
             : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

bool WritePdfFile(Env& env, PrintDocument& document, std::string_view path,
                  const PdfOptions& options, int64_t* pages, std::string* error) {
  *pages = 0;
  OutputFile out(env);
  return out.Open(path, error) && WritePdf(env, document, out, options, pages, error);
}

bool WritePdf(Env& env, PrintDocument& document, OutputFile& out, const PdfOptions& options,
              int64_t* pages, std::string* error) {
  *pages = 0;
  double advance_em = 0.6;
  double ascent_share = 0.8;
  cairo_font_face_t* font = LoadFont(env, options.font_path, &advance_em, &ascent_share, error);
  if (!font) return false;
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(WriteToOutput, &out, kPageWidth, kPageHeight);
  if (!options.title.empty()) {
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, options.title.c_str());
  }
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "ZULPRINT");
  cairo_t* cr = cairo_create(surface);
  cairo_set_font_face(cr, font);
  cairo_set_source_rgb(cr, 0, 0, 0);

  const double width = kPageWidth - 2 * kMargin;
  const double height = kPageHeight - 2 * kMargin;
  Page page;
  for (int64_t i = 0; document.GetPage(i, &page); ++i) {
    const std::vector<std::string> lines = page.Lines();
    int columns = page.narrow ? kNarrowColumns : kNormalColumns;
    for (const std::string& line : lines)
      columns = std::max(columns, static_cast<int>(line.size()));
    const double pitch = height / static_cast<double>(lines.size());
    const double size_x = std::min(width / (columns * advance_em), pitch);
    const double size_y =
        std::clamp(pitch / kJoiningPitch, size_x, std::min(kMaxStretch * size_x, pitch));
    cairo_matrix_t matrix;
    cairo_matrix_init_scale(&matrix, size_x, size_y);
    cairo_set_font_matrix(cr, &matrix);
    for (size_t l = 0; l < lines.size(); ++l) {
      if (lines[l].empty()) continue;
      cairo_move_to(cr, kMargin, kMargin + pitch * static_cast<double>(l) + pitch * ascent_share);
      cairo_show_text(cr, Cp850ToUtf8(lines[l]).c_str());
    }
    cairo_show_page(cr);
    *pages = i + 1;
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) break;
  }
  const cairo_status_t drawing = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t finishing = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  cairo_font_face_destroy(font);
  if (drawing != CAIRO_STATUS_SUCCESS || finishing != CAIRO_STATUS_SUCCESS) {
    // The output is not committed: the target stays as it was.
    *error = out.Failed()
                 ? out.WriteError()
                 : cairo_status_to_string(drawing != CAIRO_STATUS_SUCCESS ? drawing : finishing);
    return false;
  }
  return out.Commit(error);
}

}  // namespace zul::print
