#include "platform/gfx_view.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/term_screen.h"

namespace {

using clock_type = std::chrono::steady_clock;

gfx_view_kind kind = gfx_view_kind::none;
SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;
uint32_t shown_changes = 0;
bool shown_any = false;
clock_type::time_point last_shown{};
uint32_t frames = 0;
std::vector<uint8_t> cells;
bool sdl_up = false;

// SDL and the display libraries it brings (some fifty) are loaded when the
// analyzer first opens a window: linked into the program, they would be
// loaded and relocated at every start of the console, window or not.
#define KV_SDL_FUNCS(X)        \
  X(SDL_SetHint)               \
  X(SDL_InitSubSystem)         \
  X(SDL_CreateWindow)          \
  X(SDL_CreateRenderer)        \
  X(SDL_RenderSetLogicalSize)  \
  X(SDL_RenderSetIntegerScale) \
  X(SDL_CreateTexture)         \
  X(SDL_LockTexture)           \
  X(SDL_UnlockTexture)         \
  X(SDL_SetRenderDrawColor)    \
  X(SDL_RenderClear)           \
  X(SDL_RenderCopy)            \
  X(SDL_RenderPresent)         \
  X(SDL_PollEvent)             \
  X(SDL_DestroyTexture)        \
  X(SDL_DestroyRenderer)       \
  X(SDL_DestroyWindow)
struct sdl_api {
#define KV_SDL_MEMBER(f) decltype(&::f) f = nullptr;
  KV_SDL_FUNCS(KV_SDL_MEMBER)
#undef KV_SDL_MEMBER
};
sdl_api sdl;

// False (no window; the terminal shows the analyzer) when the library or one
// of its functions is missing.
bool sdl_load() {
  static bool tried = false, loaded_ok = false;
  if (tried) return loaded_ok;
  tried = true;
  void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return false;
  sdl_api api;
#define KV_SDL_RESOLVE(f)                                 \
  api.f = reinterpret_cast<decltype(&f)>(dlsym(lib, #f)); \
  if (api.f == nullptr) return false;
  KV_SDL_FUNCS(KV_SDL_RESOLVE)
#undef KV_SDL_RESOLVE
  sdl = api;
  loaded_ok = true;
  return true;
}

bool has_display() {
  auto set = [](const char* v) {
    const char* s = std::getenv(v);
    return s != nullptr && s[0] != '\0';
  };
  return set("SDL_VIDEODRIVER") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

bool open_window() {
  if (!has_display() || !sdl_load()) return false;
  // Headless (the offscreen driver: tests, runs without a screen) the window
  // is drawn in memory by software; no graphics libraries are loaded for it.
  const char* want = std::getenv("SDL_VIDEODRIVER");
  if (want != nullptr && std::strcmp(want, "offscreen") == 0) {
    sdl.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    sdl.SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  }
  if (!sdl_up && sdl.SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  sdl_up = true;
  window = sdl.SDL_CreateWindow("kv temporal analyzer", SDL_WINDOWPOS_UNDEFINED,
                                SDL_WINDOWPOS_UNDEFINED, kGfxW, kGfxH, SDL_WINDOW_RESIZABLE);
  if (window != nullptr) renderer = sdl.SDL_CreateRenderer(window, -1, 0);
  if (renderer == nullptr && window != nullptr)
    renderer = sdl.SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (renderer != nullptr) {
    sdl.SDL_RenderSetLogicalSize(renderer, kGfxW, kGfxH);
    sdl.SDL_RenderSetIntegerScale(renderer, SDL_TRUE);
    texture = sdl.SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    kGfxW, kGfxH);
  }
  if (texture == nullptr) {
    gfx_view_close();
    return false;
  }
  return true;
}

void show_window(const gfx_fb& fb) {
  void* pixels = nullptr;
  int pitch = 0;
  if (sdl.SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return;
  uint32_t pal[16];
  for (int i = 0; i < 16; ++i) {
    pal[i] =
        0xFF000000u | (uint32_t{fb.pal[i].r} << 16) | (uint32_t{fb.pal[i].g} << 8) | fb.pal[i].b;
  }
  for (int y = 0; y < kGfxH; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
    for (int x = 0; x < kGfxW; ++x) row[x] = pal[fb.px[y][x] & 15];
  }
  sdl.SDL_UnlockTexture(texture);
  sdl.SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  sdl.SDL_RenderClear(renderer);
  sdl.SDL_RenderCopy(renderer, texture, nullptr, nullptr);
  sdl.SDL_RenderPresent(renderer);
}

void show_terminal(const gfx_fb& fb) {
  int cols = 0, rows = 0;
  if (!term_screen_size(&cols, &rows) || cols < 1 || rows < 2) return;
  cells.assign(static_cast<size_t>(cols) * static_cast<size_t>(rows - 1), 0);
  int used_cols = 0, used_rows = 0;
  gfx_view_blocks(fb, cols, rows - 1, cells.data(), &used_cols, &used_rows);
  term_screen_blocks(
      cells.data(), cols, used_rows,
      used_cols < kGfxW ? "A larger terminal (up to 640 x 241) shows more detail" : "");
}

// SDL key symbols that have a PC scan code.
uint16_t scan_key(SDL_Keycode sym, bool alt) {
  if (sym >= SDLK_F1 && sym <= SDLK_F10)
    return static_cast<uint16_t>((alt ? 360 : 315) + (sym - SDLK_F1));
  switch (sym) {
    case SDLK_UP:
      return 328;
    case SDLK_DOWN:
      return 336;
    case SDLK_LEFT:
      return 331;
    case SDLK_RIGHT:
      return 333;
    default:
      return 0;
  }
}

}  // namespace

void gfx_view_blocks(const gfx_fb& fb, int cols, int rows, uint8_t* out, int* used_cols,
                     int* used_rows) {
  // Fit 640 x 480 into cols x 2*rows pixels.
  int w = std::min(cols, kGfxW), h = w * 3 / 4;
  if (h > 2 * rows) {
    h = std::min(2 * rows, kGfxH);
    w = h * 4 / 3;
  }
  h &= ~1;
  *used_cols = w;
  *used_rows = h / 2;
  for (int ty = 0; ty < h; ++ty) {
    const int y0 = ty * kGfxH / h, y1 = std::max(y0 + 1, (ty + 1) * kGfxH / h);
    for (int tx = 0; tx < w; ++tx) {
      const int x0 = tx * kGfxW / w, x1 = std::max(x0 + 1, (tx + 1) * kGfxW / w);
      int count[16] = {};
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) ++count[fb.px[y][x] & 15];
      }
      int best = 0;
      for (int c = 1; c < 16; ++c) {
        if (count[c] > 0 && (best == 0 || count[c] > count[best])) best = c;
      }
      uint8_t& cell = out[(ty / 2) * cols + tx];
      cell =
          (ty & 1) ? static_cast<uint8_t>((cell & 0x0F) | (best << 4)) : static_cast<uint8_t>(best);
    }
  }
}

gfx_view_kind gfx_view_open() {
  if (kind != gfx_view_kind::none) return kind;
  shown_any = false;
  frames = 0;
  if (open_window()) {
    kind = gfx_view_kind::window;
  } else if (term_screen_is_open()) {
    kind = gfx_view_kind::terminal;
  }
  return kind;
}

gfx_view_kind gfx_view_kind_now() { return kind; }

void gfx_view_present(const gfx_fb& fb, bool force) {
  if (kind == gfx_view_kind::none) return;
  const auto now = clock_type::now();
  // A resized or continued terminal is drawn again at once.
  if (kind == gfx_view_kind::terminal && term_screen_invalid()) force = true;
  if (shown_any && fb.changes == shown_changes && !force) return;
  if (shown_any && !force && now - last_shown < std::chrono::microseconds(16667)) return;
  if (kind == gfx_view_kind::window) {
    show_window(fb);
  } else {
    show_terminal(fb);
  }
  shown_changes = fb.changes;
  shown_any = true;
  last_shown = now;
  ++frames;
}

namespace {
// A key event as a key code, or 0.
uint16_t key_code(const SDL_KeyboardEvent& k) {
  const SDL_Keycode sym = k.keysym.sym;
  const bool alt = (k.keysym.mod & KMOD_ALT) != 0;
  const bool ctrl = (k.keysym.mod & KMOD_CTRL) != 0;
  if (uint16_t code = scan_key(sym, alt)) return ctrl && sym == SDLK_F10 ? 359 : code;
  if (sym >= SDLK_a && sym <= SDLK_z) {
    const auto up = static_cast<uint16_t>('A' + (sym - SDLK_a));
    if (ctrl) return static_cast<uint16_t>(up - 'A' + 1);
    if (alt && up == 'P') return 281;
    if (alt && up == 'L') return 294;
    return up;
  }
  if (sym == SDLK_PLUS || sym == SDLK_EQUALS || sym == SDLK_KP_PLUS) return '+';
  if (sym == SDLK_MINUS || sym == SDLK_KP_MINUS) return '-';
  if (sym == SDLK_ESCAPE) return 27;
  if (sym == SDLK_SPACE) return ' ';
  if (sym == SDLK_RETURN) return 13;
  return 0;
}

// Keys taken from the window's events and not yet read.
uint16_t typed[16];
int typed_n = 0;
}  // namespace

uint16_t gfx_view_key() {
  if (kind != gfx_view_kind::window) return 0;
  // One poll round reads every event queued (SDL ends a round with an empty
  // answer, so events are never left waiting for the next call).
  SDL_Event e;
  while (sdl.SDL_PollEvent(&e)) {
    if (e.type == SDL_WINDOWEVENT) {
      shown_any = false;  // shown again at the next present
    } else if (e.type == SDL_KEYDOWN) {
      const uint16_t code = key_code(e.key);
      if (code != 0 && typed_n < static_cast<int>(std::size(typed))) typed[typed_n++] = code;
    }
  }
  if (typed_n == 0) return 0;
  const uint16_t code = typed[0];
  std::memmove(typed, typed + 1, sizeof typed[0] * static_cast<size_t>(--typed_n));
  return code;
}

void gfx_view_close() {
  if (texture != nullptr) sdl.SDL_DestroyTexture(texture);
  if (renderer != nullptr) sdl.SDL_DestroyRenderer(renderer);
  if (window != nullptr) sdl.SDL_DestroyWindow(window);
  // The video subsystem stays up: shutting it down unloads the display
  // libraries it opened, and opening it again costs more than keeping it.
  texture = nullptr;
  renderer = nullptr;
  window = nullptr;
  typed_n = 0;
  if (kind == gfx_view_kind::terminal) term_screen_invalidate();
  kind = gfx_view_kind::none;
}

uint32_t gfx_view_frames() { return frames; }
