// Build-time tool: writes the program icon at the sizes of an icon theme, as PNG files
// <out-folder>/<size>x<size>/apps/<name>.png, drawn at each size from a vector image or scaled
// down from a picture (PNG, ICO). A size larger than a picture is left out: scaled up it would
// be no sharper than the theme's own scaling of the largest one.
// Usage: wenk_icon_png <image> <out-folder> <name> <size>...
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int fail(const std::string& text, GError* error = nullptr) {
  std::fprintf(stderr, "wenk_icon_png: %s%s%s\n", text.c_str(), error != nullptr ? ": " : "",
               error != nullptr ? error->message : "");
  if (error != nullptr) g_error_free(error);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return fail("usage: wenk_icon_png <image> <out-folder> <name> <size>...");
  // A vector image is drawn at each size; a picture is scaled down from its own size.
  const GdkPixbufFormat* format = gdk_pixbuf_get_file_info(argv[1], nullptr, nullptr);
  if (format == nullptr) return fail(std::string("cannot read ") + argv[1]);
  const bool scalable = gdk_pixbuf_format_is_scalable(const_cast<GdkPixbufFormat*>(format));
  GError* error = nullptr;
  GdkPixbuf* source = gdk_pixbuf_new_from_file(argv[1], &error);
  if (source == nullptr) return fail(std::string("cannot read ") + argv[1], error);
  for (int i = 4; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size <= 0) {
      g_object_unref(source);
      return fail(std::string("not a size: ") + argv[i]);
    }
    if (!scalable && size > gdk_pixbuf_get_width(source)) continue;
    const std::string folder = std::string(argv[2]) + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
    if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) return fail("cannot create " + folder);
    GdkPixbuf* drawn = scalable ? gdk_pixbuf_new_from_file_at_scale(argv[1], size, size, FALSE, &error) : nullptr;
    GdkPixbuf* scaled = drawn != nullptr ? drawn : gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_HYPER);
    const std::string file = folder + "/" + argv[3] + ".png";
    const bool saved = scaled != nullptr && gdk_pixbuf_save(scaled, file.c_str(), "png", &error, nullptr);
    if (scaled != nullptr) g_object_unref(scaled);
    if (!saved) {
      g_object_unref(source);
      return fail("cannot write " + file, error);
    }
  }
  g_object_unref(source);
  return 0;
}
