/*
 * Turns font strings into tables of 256 one-bit glyphs, and draws and measures text from them.
 * gfx_font_init lists the faces of a folder and leaves a default font pending, which cur() loads
 * through gfx_font_select at the first use. load tries the registered faces, then the system's
 * sans face for Helv names, then the built-in bitmaps, so it ends with a usable font. Loaded fonts
 * are cached by their string and current points into that cache, so clearing the cache means
 * resetting current too.
 */
#include "platform/gfx_font.h"

#include <dirent.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

// The built-in face: 5 x 7 glyphs in a 6 x 8 cell for characters 32..126,
// one byte a row, bit 4 the leftmost column.
constexpr uint8_t kBuiltin[95][7] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04},
    {0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x0A, 0x1F, 0x0A, 0x0A, 0x1F, 0x0A, 0x00},
    {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04}, {0x19, 0x19, 0x02, 0x04, 0x08, 0x13, 0x13},
    {0x08, 0x14, 0x14, 0x08, 0x15, 0x12, 0x0D}, {0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}, {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08},
    {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00}, {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x04, 0x04, 0x08}, {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04}, {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10},
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x06, 0x08, 0x10, 0x1F}, {0x1F, 0x01, 0x02, 0x06, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
    {0x00, 0x00, 0x04, 0x00, 0x00, 0x04, 0x00}, {0x00, 0x00, 0x04, 0x00, 0x04, 0x04, 0x08},
    {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}, {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00},
    {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}, {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04},
    {0x0E, 0x11, 0x17, 0x15, 0x17, 0x10, 0x0E}, {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}, {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E},
    {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}, {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F},
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}, {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}, {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11},
    {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}, {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}, {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D},
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}, {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E},
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}, {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A},
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}, {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04},
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}, {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E},
    {0x10, 0x10, 0x08, 0x04, 0x02, 0x01, 0x01}, {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E},
    {0x04, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F},
    {0x08, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F},
    {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E}, {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E},
    {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}, {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E},
    {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}, {0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E},
    {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}, {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E},
    {0x02, 0x00, 0x06, 0x02, 0x02, 0x12, 0x0C}, {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12},
    {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11},
    {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}, {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E},
    {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10}, {0x00, 0x00, 0x0D, 0x13, 0x0F, 0x01, 0x01},
    {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}, {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E},
    {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}, {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D},
    {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04}, {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A},
    {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}, {0x00, 0x00, 0x11, 0x11, 0x0F, 0x01, 0x0E},
    {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F}, {0x02, 0x04, 0x04, 0x08, 0x04, 0x04, 0x02},
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, {0x08, 0x04, 0x04, 0x02, 0x04, 0x04, 0x08},
    {0x00, 0x00, 0x08, 0x15, 0x02, 0x00, 0x00},
};

struct glyph {
  int w = 0, h = 0, left = 0, top = 0, advance = 0;  // top: rows below the line's top
  std::vector<uint8_t> on;                           // w x h, 1 where drawn
};

struct font {
  const char* source = "builtin";
  int ascent = 0;
  glyph glyphs[256];
};

// One strike load can choose: index is the face's number within the file, height the pixel height
// of its first fixed size. No FreeType face stays open; load opens the file again.
struct registered_face {
  std::string path;
  long index;
  std::string family;
  int height;
};

FT_Library lib = nullptr;
std::vector<registered_face> faces;
std::map<std::string, std::unique_ptr<font>> loaded;  // by font string
font* current = nullptr;
// The font gfx_font_init selects, loaded when text is first drawn or measured:
// finding the system face reads fontconfig's whole configuration, which the
// console's start-up need not wait for.
const char* pending = nullptr;
bool no_system_fallback = false;

// Starts FreeType at the first need and keeps it; after a failed start the next call tries again.
bool ensure_lib() { return lib != nullptr || FT_Init_FreeType(&lib) == 0; }

// True when family begins with name, letter case aside: "ms sans" matches "MS Sans Serif". An
// empty name would match every family, so it is refused.
bool iequal_prefix(const std::string& name, const std::string& family) {
  if (name.empty() || family.size() < name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) !=
        std::tolower(static_cast<unsigned char>(family[i]))) {
      return false;
    }
  }
  return true;
}

void builtin_glyphs(font& f, int height) {
  // Rounds to the nearest whole multiple of the 8-row cell, at least 1: height 11 gives 15 / 8 =
  // 1, height 12 gives 16 / 8 = 2.
  const int s = std::max(1, (height + 4) / 8);
  f.source = "builtin";
  f.ascent = 7 * s;
  for (int c = 0; c < 256; ++c) {
    glyph& g = f.glyphs[c];
    g.advance = 6 * s;
    // Characters outside the table show as a question mark, so each of the 256 has a width.
    const uint8_t* rows = kBuiltin[(c >= 32 && c <= 126) ? c - 32 : '?' - 32];
    g.w = 5 * s;
    g.h = 7 * s;
    g.on.assign(static_cast<size_t>(g.w * g.h), 0);
    for (int y = 0; y < g.h; ++y) {
      // Each table bit becomes an s x s square: with s = 2, x = 0 and 1 read bit 4, x = 8 and 9
      // read bit 0.
      for (int x = 0; x < g.w; ++x) g.on[y * g.w + x] = (rows[y / s] >> (4 - x / s)) & 1;
    }
  }
}

// Renders every character of face into f; false if it gives no glyph at all.
bool ft_glyphs(FT_Face face, font& f) {
  // FreeType gives these metrics in 64ths of a pixel: an ascender of 832 is 13 rows.
  f.ascent = static_cast<int>(face->size->metrics.ascender >> 6);
  int rendered = 0;
  for (int c = 0; c < 256; ++c) {
    glyph& g = f.glyphs[c];
    const FT_UInt gi = FT_Get_Char_Index(face, static_cast<FT_ULong>(c));
    // A character without a glyph keeps its empty entry with advance 0, so it draws nothing and
    // takes no width.
    if (gi == 0 ||
        FT_Load_Glyph(face, gi, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0) {
      continue;
    }
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    g.advance = static_cast<int>(slot->advance.x >> 6);
    g.left = slot->bitmap_left;
    // bitmap_top counts up from the baseline, top counts down from the line's top: with ascent 13
    // and bitmap_top 9 the glyph starts 4 rows down.
    g.top = f.ascent - slot->bitmap_top;
    g.w = static_cast<int>(bm.width);
    g.h = static_cast<int>(bm.rows);
    g.on.assign(static_cast<size_t>(g.w * g.h), 0);
    for (int y = 0; y < g.h; ++y) {
      // Rows lie pitch bytes apart, which can be more than the width needs.
      const unsigned char* row = bm.buffer + y * bm.pitch;
      for (int x = 0; x < g.w; ++x) {
        // Monochrome rows hold 8 pixels a byte, leftmost in the highest bit: x = 10 is bit 5 of
        // byte 1. Otherwise a pixel is one byte and counts as drawn from 128 up.
        const bool bit = bm.pixel_mode == FT_PIXEL_MODE_MONO
                             ? ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0
                             : row[x] >= 128;
        g.on[y * g.w + x] = bit ? 1 : 0;
      }
    }
    ++rendered;
  }
  return rendered > 0;
}

// On true the caller owns *face and must release it with FT_Done_Face.
bool open_face(const std::string& path, long index, FT_Face* face) {
  if (!ensure_lib() || FT_New_Face(lib, path.c_str(), index, face) != 0) return false;
  // Windows font files carry code points in their first charmap; without it
  // selected, characters would be taken as glyph indexes.
  if ((*face)->num_charmaps > 0) FT_Set_Charmap(*face, (*face)->charmaps[0]);
  return true;
}

// The path of fontconfig's best match for "sans", or an empty string when there is none. Both
// substitutions have to run before the match, which expects a completed pattern.
std::string system_sans() {
  std::string path;
  if (!FcInit()) return path;
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>("sans"));
  if (pat == nullptr) return path;
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* match = FcFontMatch(nullptr, pat, &res);
  if (match != nullptr) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
      // The string belongs to match, so it is copied before the pattern is destroyed.
      path = reinterpret_cast<const char*>(file);
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  FcFini();
  return path;
}

std::unique_ptr<font> load(const std::string& name, int height) {
  auto f = std::make_unique<font>();
  // The registered face of that family whose strike is nearest the height at
  // or below it, else the smallest.
  const registered_face* best = nullptr;
  for (const registered_face& r : faces) {
    if (!iequal_prefix(name, r.family)) continue;
    if (best == nullptr) {
      best = &r;
      continue;
    }
    // A strike that fits beats one that is too high; of those that fit the highest wins, of the
    // others the lowest. With strikes of 13, 16 and 20, height 18 takes 16 and height 10 takes 13.
    // On a tie the face registered first stays.
    const bool fits = r.height <= height, best_fits = best->height <= height;
    if ((fits && (!best_fits || r.height > best->height)) ||
        (!fits && !best_fits && r.height < best->height)) {
      best = &r;
    }
  }
  FT_Face face = nullptr;
  if (best != nullptr && open_face(best->path, best->index, &face)) {
    // The height compared above was that of strike 0, so strike 0 is the one to render.
    if (face->num_fixed_sizes > 0) FT_Select_Size(face, 0);
    const bool ok = ft_glyphs(face, *f);
    FT_Done_Face(face);
    if (ok) {
      f->source = "fon";
      return f;
    }
  }
  // Here the requested name must begin with "Helv", so "Helvetica" passes too; other names go
  // straight to the built-in face.
  if (iequal_prefix("Helv", name) && !no_system_fallback) {
    const std::string path = system_sans();
    if (!path.empty() && open_face(path, 0, &face)) {
      // Below 7 pixels no glyph of a scalable face can be read.
      const bool ok = FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::max(height, 7))) == 0 &&
                      ft_glyphs(face, *f);
      FT_Done_Face(face);
      if (ok) {
        f->source = "scalable";
        return f;
      }
    }
  }
  // A failed attempt above rendered no glyph, so the entries are still blank; an ascent it may
  // have left is overwritten.
  builtin_glyphs(*f, height);
  return f;
}

bool has_fon_suffix(const char* n) {
  const size_t len = std::strlen(n);
  if (len < 4) return false;
  const char* s = n + len - 4;
  return s[0] == '.' && std::tolower(static_cast<unsigned char>(s[1])) == 'f' &&
         std::tolower(static_cast<unsigned char>(s[2])) == 'o' &&
         std::tolower(static_cast<unsigned char>(s[3])) == 'n';
}

}  // namespace

int gfx_font_init(const char* dir) {
  int added = 0;
  if (ensure_lib()) {
    if (DIR* d = opendir(dir)) {
      std::vector<std::string> names;
      while (dirent* e = readdir(d)) {
        if (has_fon_suffix(e->d_name)) names.emplace_back(e->d_name);
      }
      closedir(d);
      // readdir promises no order; sorting fixes the registration order, which decides between
      // equal strikes.
      std::sort(names.begin(), names.end());
      for (const std::string& n : names) {
        const std::string path = std::string(dir) + "/" + n;
        FT_Face face = nullptr;
        // Index -1 only asks FreeType whether it knows the format and how many faces the file
        // holds.
        if (!open_face(path, -1, &face)) continue;  // not a font FreeType reads
        const long count = face->num_faces;
        FT_Done_Face(face);
        for (long i = 0; i < count; ++i) {
          if (!open_face(path, i, &face)) continue;
          // load needs a family name to match and a strike height to compare, so faces lacking
          // either are left out.
          if (face->family_name != nullptr && face->num_fixed_sizes > 0) {
            faces.push_back({path, i, face->family_name, face->available_sizes[0].height});
            ++added;
          }
          FT_Done_Face(face);
        }
      }
    }
  }
  // With more faces registered the same string may now load differently, so cached fonts go, and
  // current with them.
  loaded.clear();
  current = nullptr;
  pending = "t'Helv'h15w15b";
  return added;
}

bool gfx_font_select(const char* spec) {
  // t'FACE'hHwWb
  if (spec == nullptr || spec[0] != 't' || spec[1] != '\'') return false;
  const char* end = std::strchr(spec + 2, '\'');
  if (end == nullptr) return false;
  const std::string name(spec + 2, end);
  int h = 0, w = 0;
  // The height is required, from 1 to 200. The width may be missing and is not used, and what
  // follows it is not checked.
  if (std::sscanf(end + 1, "h%dw%d", &h, &w) < 1 || h <= 0 || h > 200) return false;
  // The key is the whole string, so specs differing only in width are loaded separately. The map
  // holds pointers, so current stays valid as entries are added.
  auto it = loaded.find(spec);
  if (it == loaded.end()) it = loaded.emplace(spec, load(name, h)).first;
  current = it->second.get();
  pending = nullptr;
  return true;
}

namespace {
// The font for drawing and measuring. With nothing pending or selected, as after gfx_font_reset,
// it is the built-in face at single size.
font& cur() {
  if (pending != nullptr) gfx_font_select(pending);
  if (current == nullptr) {
    static font fallback;
    // An advance of 0 means the glyphs are not built yet; the static font is filled once and
    // survives resets.
    if (fallback.glyphs[static_cast<unsigned char>('A')].advance == 0) builtin_glyphs(fallback, 8);
    return fallback;
  }
  return *current;
}
}  // namespace

void gfx_text(gfx_fb& fb, int x, int y, const char* text) {
  const font& f = cur();
  ++fb.changes;
  // Read as unsigned, bytes from 128 up index the table's upper half instead of going negative.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    const glyph& g = f.glyphs[*p];
    for (int j = 0; j < g.h; ++j) {
      for (int i = 0; i < g.w; ++i) {
        // left and top may place pixels outside the buffer; fb.pixel drops those.
        if (g.on[j * g.w + i]) fb.pixel(x + g.left + i, y + g.top + j);
      }
    }
    x += g.advance;
  }
}

int gfx_text_width(const char* text) {
  const font& f = cur();
  int w = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    w += f.glyphs[*p].advance;
  return w;
}

const char* gfx_font_source() { return cur().source; }

// Unlike gfx_font_init this leaves nothing pending, so text uses the fallback of cur() until a
// font is selected.
void gfx_font_reset(bool no_fallback) {
  faces.clear();
  loaded.clear();
  current = nullptr;
  pending = nullptr;
  no_system_fallback = no_fallback;
}
