/*
 * Reaches GTK, GDK and Cairo through one table of function pointers to draw windows, read the
 * screen, find focus and owners, and adjust how controls look. The table is filled on first use
 * and shared by the public functions, which test the pointers they need before calling them.
 * Native handles from wxWidgets serve directly as GTK widgets, and results are translated back by
 * comparing those handles. Surfaces and pixbufs made here are released before the function
 * returns.
 */
#include "platform/ui/gtk_access.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <wx/image.h>
#include <wx/toplevel.h>
#include <wx/window.h>

namespace platform::ui::gtk {
namespace {

// Opaque toolkit types.
struct GtkWidget;
struct CairoSurface;
struct Cairo;
struct CssProvider;
struct GdkScreen;

// These repeat values from the Cairo and GTK headers, which are not included, so they must stay
// equal to the libraries' own.
constexpr int kCairoFormatArgb32 = 0;
constexpr int kCairoStatusSuccess = 0;
constexpr int kGtkStateFlagActive = 1 << 0;
constexpr unsigned kStyleProviderPriorityApplication = 600;

// RTLD_DEFAULT searches the libraries already in the process, and an unknown name gives null. The
// cast checks nothing, so Fn has to match the real C signature exactly.
template <typename Fn>
Fn Lookup(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

// Each pointer looks up its own symbol with its declared type, so a signature is written only
// once. A new entry needs the C function's signature, its exported name, and a null test before
// the call that uses it.
struct Api {
  void (*widget_draw)(GtkWidget*, Cairo*) = Lookup<decltype(widget_draw)>("gtk_widget_draw");
  void (*check_resize)(GtkWidget*) = Lookup<decltype(check_resize)>("gtk_container_check_resize");
  int (*allocated_width)(GtkWidget*) = Lookup<decltype(allocated_width)>("gtk_widget_get_allocated_width");
  int (*allocated_height)(GtkWidget*) = Lookup<decltype(allocated_height)>("gtk_widget_get_allocated_height");
  void (*set_state_flags)(GtkWidget*, int, int) = Lookup<decltype(set_state_flags)>("gtk_widget_set_state_flags");
  void (*unset_state_flags)(GtkWidget*, int) = Lookup<decltype(unset_state_flags)>("gtk_widget_unset_state_flags");
  CairoSurface* (*surface_create)(int, int, int) =
      Lookup<decltype(surface_create)>("cairo_image_surface_create");
  int (*surface_status)(CairoSurface*) = Lookup<decltype(surface_status)>("cairo_surface_status");
  void (*surface_flush)(CairoSurface*) = Lookup<decltype(surface_flush)>("cairo_surface_flush");
  unsigned char* (*surface_data)(CairoSurface*) = Lookup<decltype(surface_data)>("cairo_image_surface_get_data");
  int (*surface_stride)(CairoSurface*) = Lookup<decltype(surface_stride)>("cairo_image_surface_get_stride");
  void (*surface_destroy)(CairoSurface*) = Lookup<decltype(surface_destroy)>("cairo_surface_destroy");
  Cairo* (*cairo_create)(CairoSurface*) = Lookup<decltype(cairo_create)>("cairo_create");
  void (*cairo_destroy)(Cairo*) = Lookup<decltype(cairo_destroy)>("cairo_destroy");
  CssProvider* (*css_new)() = Lookup<decltype(css_new)>("gtk_css_provider_new");
  int (*css_load)(CssProvider*, const char*, long, void**) =
      Lookup<decltype(css_load)>("gtk_css_provider_load_from_data");
  GdkScreen* (*screen_default)() = Lookup<decltype(screen_default)>("gdk_screen_get_default");
  void (*add_provider_for_screen)(GdkScreen*, CssProvider*, unsigned) =
      Lookup<decltype(add_provider_for_screen)>("gtk_style_context_add_provider_for_screen");
  void (*object_unref)(void*) = Lookup<decltype(object_unref)>("g_object_unref");
  void* (*settings_default)() = Lookup<decltype(settings_default)>("gtk_settings_get_default");
  void (*object_set)(void*, const char*, ...) = Lookup<decltype(object_set)>("g_object_set");
  GtkWidget* (*window_get_focus)(GtkWidget*) = Lookup<decltype(window_get_focus)>("gtk_window_get_focus");
  GtkWidget* (*widget_get_parent)(GtkWidget*) = Lookup<decltype(widget_get_parent)>("gtk_widget_get_parent");
  GtkWidget* (*window_get_transient_for)(GtkWidget*) =
      Lookup<decltype(window_get_transient_for)>("gtk_window_get_transient_for");
  unsigned long (*scrolled_window_type)() = Lookup<decltype(scrolled_window_type)>("gtk_scrolled_window_get_type");
  int (*instance_is_a)(void*, unsigned long) = Lookup<decltype(instance_is_a)>("g_type_check_instance_is_a");
  void (*set_overlay_scrolling)(GtkWidget*, int) =
      Lookup<decltype(set_overlay_scrolling)>("gtk_scrolled_window_set_overlay_scrolling");

  void* (*root_window)() = Lookup<decltype(root_window)>("gdk_get_default_root_window");
  void* (*pixbuf_from_window)(void*, int, int, int, int) =
      Lookup<decltype(pixbuf_from_window)>("gdk_pixbuf_get_from_window");
  unsigned char* (*pixbuf_pixels)(void*) = Lookup<decltype(pixbuf_pixels)>("gdk_pixbuf_get_pixels");
  int (*pixbuf_stride)(void*) = Lookup<decltype(pixbuf_stride)>("gdk_pixbuf_get_rowstride");
  int (*pixbuf_channels)(void*) = Lookup<decltype(pixbuf_channels)>("gdk_pixbuf_get_n_channels");
  int (*pixbuf_width)(void*) = Lookup<decltype(pixbuf_width)>("gdk_pixbuf_get_width");
  int (*pixbuf_height)(void*) = Lookup<decltype(pixbuf_height)>("gdk_pixbuf_get_height");

  // object_unref is part of the set because a pixbuf could not be released without it.
  bool CanReadScreen() const {
    return root_window && pixbuf_from_window && pixbuf_pixels && pixbuf_stride && pixbuf_channels &&
           pixbuf_width && pixbuf_height && object_unref;
  }

  // check_resize is not required here: DrawWindow tests it separately and can draw without it.
  bool CanDraw() const {
    return widget_draw && allocated_width && allocated_height && surface_create && surface_status &&
           surface_flush && surface_data && surface_stride && surface_destroy && cairo_create && cairo_destroy;
  }
};

const Api& GetApi() {
  // Built on the first call and never refreshed. The toolkit libraries must be loaded by then, or
  // their entries stay null for the rest of the run.
  static const Api api;
  return api;
}

GtkWidget* WidgetOf(wxWindow* window) { return reinterpret_cast<GtkWidget*>(window->GetHandle()); }

}  // namespace

// The image gets the size the pixbuf reports, not the size asked for. out must not be null, and it
// is written only when the pixel format is usable.
bool ReadScreen(int x, int y, int width, int height, wxImage* out) {
  const Api& api = GetApi();
  if (!api.CanReadScreen() || width <= 0 || height <= 0) return false;
  void* root = api.root_window();
  if (!root) return false;
  void* pixbuf = api.pixbuf_from_window(root, x, y, width, height);
  if (!pixbuf) return false;
  const int w = api.pixbuf_width(pixbuf);
  const int h = api.pixbuf_height(pixbuf);
  const int stride = api.pixbuf_stride(pixbuf);
  const int channels = api.pixbuf_channels(pixbuf);
  const unsigned char* pixels = api.pixbuf_pixels(pixbuf);
  const bool ok = pixels && channels >= 3 && w > 0 && h > 0;
  if (ok) {
    out->Create(w, h, false);
    unsigned char* rgb = out->GetData();
    for (int row = 0; row < h; ++row) {
      // Rows start stride bytes apart, which can exceed w * channels because of padding. The cast
      // widens the product before it is added to the pointer.
      const unsigned char* from = pixels + static_cast<std::ptrdiff_t>(row) * stride;
      // Copies the three colour bytes and steps over an alpha byte if there is one. With 4
      // channels, column 2 is read from byte 8 of the row and written to byte 6 of the output row.
      for (int col = 0; col < w; ++col, from += channels, rgb += 3) std::memcpy(rgb, from, 3);
    }
  }
  // Runs for an unusable format too, so the pixbuf is released on both outcomes.
  api.object_unref(pixbuf);
  return ok;
}

// GTK answers with a widget, which is turned back into a wxWindow by comparing it with the handle
// of each top-level window. A parent that wxWidgets does not list gives null.
wxWindow* TransientParent(wxWindow* window) {
  const Api& api = GetApi();
  if (!window || !window->IsTopLevel() || !api.window_get_transient_for) return nullptr;
  GtkWidget* parent = api.window_get_transient_for(WidgetOf(window));
  if (!parent) return nullptr;
  for (wxWindow* top : wxTopLevelWindows) {
    if (WidgetOf(top) == parent) return top;
  }
  return nullptr;
}

// GTK paints the widget tree into a memory surface, whose pixels are then repacked as RGB. The
// result is built in a local image and assigned last, so a failed call leaves out as it was.
bool DrawWindow(wxWindow* window, wxImage* out) {
  const Api& api = GetApi();
  if (!window || !out || !api.CanDraw()) return false;
  GtkWidget* widget = WidgetOf(window);
  if (!widget) return false;
  // Lay out what changed since the last frame, as the next frame would.
  if (api.check_resize && window->IsTopLevel()) api.check_resize(widget);
  const int w = api.allocated_width(widget), h = api.allocated_height(widget);
  if (w <= 0 || h <= 0) return false;
  CairoSurface* surface = api.surface_create(kCairoFormatArgb32, w, h);
  // Cairo reports failure through an error surface instead of a null pointer, hence the status
  // test.
  if (api.surface_status(surface) != kCairoStatusSuccess) {
    api.surface_destroy(surface);
    return false;
  }
  Cairo* cr = api.cairo_create(surface);
  api.widget_draw(widget, cr);
  api.cairo_destroy(cr);
  // Direct access to the pixels requires a flush first, so that pending drawing has reached
  // memory.
  api.surface_flush(surface);
  const unsigned char* data = api.surface_data(surface);
  const int stride = api.surface_stride(surface);
  wxImage image(w, h, false);
  unsigned char* dst = image.GetData();
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = data + static_cast<size_t>(y) * stride;
    for (int x = 0; x < w; ++x) {
      // Native-endian 32-bit words 0xAARRGGBB, alpha premultiplied; the
      // windows are opaque, so the colour is taken as it stands.
      std::uint32_t px;
      // Reading a whole word and shifting it works for either byte order: 0xFF102030 gives 0x10,
      // 0x20, 0x30.
      std::memcpy(&px, row + x * 4, 4);
      *dst++ = static_cast<unsigned char>(px >> 16);
      *dst++ = static_cast<unsigned char>(px >> 8);
      *dst++ = static_cast<unsigned char>(px);
    }
  }
  // The pixel data belongs to the surface, so this has to come after the copy loop.
  api.surface_destroy(surface);
  *out = image;
  return true;
}

namespace {

// Searches depth first, descendants before the child itself, and never compares the starting
// window. Child top-level windows are skipped because they keep a focus of their own.
wxWindow* FindByWidget(wxWindow* w, GtkWidget* widget) {
  for (wxWindow* child : w->GetChildren()) {
    if (child->IsTopLevel()) continue;
    if (wxWindow* found = FindByWidget(child, widget)) return found;
    if (WidgetOf(child) == widget) return child;
  }
  return nullptr;
}

}  // namespace

wxWindow* FocusedChild(wxWindow* top) {
  const Api& api = GetApi();
  if (!top) return nullptr;
  // Without the GTK lookups, the focus known to wxWidgets is used, but only if it lies inside this
  // top-level window.
  if (!api.window_get_focus || !api.widget_get_parent || !top->IsTopLevel()) {
    wxWindow* focus = wxWindow::FindFocus();
    return focus && wxGetTopLevelParent(focus) == top ? focus : nullptr;
  }
  // From the focused widget up to the first widget that belongs to one of
  // the window's controls.
  for (GtkWidget* w = api.window_get_focus(WidgetOf(top)); w; w = api.widget_get_parent(w)) {
    if (w == WidgetOf(top)) return nullptr;
    if (wxWindow* found = FindByWidget(top, w)) return found;
  }
  return nullptr;
}

bool SetPressedLook(wxWindow* button, bool pressed) {
  const Api& api = GetApi();
  if (!button || !api.set_state_flags || !api.unset_state_flags) return false;
  GtkWidget* widget = WidgetOf(button);
  if (!widget) return false;
  if (pressed) {
    // The final 0 keeps the widget's other state flags; a nonzero value would clear them first.
    api.set_state_flags(widget, kGtkStateFlagActive, 0);
  } else {
    api.unset_state_flags(widget, kGtkStateFlagActive);
  }
  return true;
}

// Walks the whole window tree with an explicit stack and returns true if at least one scrolled
// window was changed. Unlike FindByWidget, it also enters child top-level windows.
bool ShowScrollBarsAlways(wxWindow* window) {
  const Api& api = GetApi();
  if (!window || !api.scrolled_window_type || !api.instance_is_a || !api.set_overlay_scrolling) return false;
  bool any = false;
  std::vector<wxWindow*> pending{window};
  while (!pending.empty()) {
    wxWindow* w = pending.back();
    pending.pop_back();
    for (wxWindow* child : w->GetChildren()) pending.push_back(child);
    GtkWidget* widget = WidgetOf(w);
    // The type test is needed because the setter accepts only a GtkScrolledWindow, while the walk
    // meets widgets of other kinds.
    if (widget && api.instance_is_a(widget, api.scrolled_window_type())) {
      api.set_overlay_scrolling(widget, 0);
      any = true;
    }
  }
  return any;
}

// The style is attached to the screen, so it also covers controls created later and one call is
// enough.
bool ApplyCompactStyle() {
  const Api& api = GetApi();
  if (!api.css_new || !api.css_load || !api.screen_default || !api.add_provider_for_screen) return false;
  GdkScreen* screen = api.screen_default();
  if (!screen) return false;
  // GTK themes set minimum sizes that would override small template sizes, so these rules lower
  // them. The slider's negative margin lets it overhang the trough without thickening it: 12 - 5 -
  // 5 leaves the trough's 2 pixels.
  static const char kCss[] =
      "button { min-height: 0; min-width: 0; padding: 0px 4px; }\n"
      "combobox button { min-height: 0; padding: 0px 4px; }\n"
      "entry { min-height: 0; padding-top: 0px; padding-bottom: 0px; }\n"
      "check, radio { min-width: 12px; min-height: 12px; }\n"
      "scale { min-height: 0; min-width: 0; padding: 0px 4px; }\n"
      "scale trough { min-height: 2px; margin: 0px; }\n"
      "scale slider { min-height: 12px; min-width: 12px; margin: -5px; }\n";
  CssProvider* provider = api.css_new();
  if (!provider) return false;
  // The length -1 means that the text ends at its null character.
  api.css_load(provider, kCss, -1, nullptr);
  api.add_provider_for_screen(screen, provider, kStyleProviderPriorityApplication);
  // The screen holds its own reference once the provider is added, so the one from css_new is
  // dropped here, not earlier.
  if (api.object_unref) api.object_unref(provider);
  // State changes (a button shown pressed) take effect at once, not through
  // an animation: what a dialog sets is what the next frame shows.
  if (api.settings_default && api.object_set) {
    // The settings object is borrowed from GTK and must not be released.
    if (void* settings = api.settings_default()) {
      api.object_set(settings, "gtk-enable-animations", 0, static_cast<void*>(nullptr));
    }
  }
  return true;
}

}  // namespace platform::ui::gtk
