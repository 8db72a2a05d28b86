#include "desktop/gtk/drawing_without_gl.hpp"

#include <EGL/egl.h>

#include <cstdlib>
#include <string_view>

namespace tv::desktop::gtk {

namespace {

constexpr char vendor_files[] = "__EGL_VENDOR_LIBRARY_FILENAMES";

// WebKit still opens an EGL display in this process although nothing here
// draws with it, and that loads the GL driver: with Mesa, its LLVM, whose
// relocated pages alone come to about 20 MB. EGL's dispatch library reads its
// list of drivers once, at the first call: made with an empty list, that call
// leaves this process without a driver. The variable is gone again before any
// web process starts, so the web process, which needs EGL, finds its driver.
void keep_gl_driver_out() {
  if (std::getenv(vendor_files)) return;
  ::setenv(vendor_files, "/dev/null", 1);
  (void)eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  ::unsetenv(vendor_files);
}

}  // namespace

void draw_pages_without_gl() {
  // The pages are small and mostly still: drawn without GL compositing the
  // web process stays about 100 MB smaller (where GL falls back to software
  // rendering it also starts faster). A value the user set is kept.
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  if (std::string_view(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE")) != "1") return;
  // Nothing in this process then draws with GL: neither the toolkit nor
  // WebKit's buffer-sharing renderer needs a GL driver here.
  ::setenv("GDK_GL", "disable", 0);
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  keep_gl_driver_out();
}

}  // namespace tv::desktop::gtk
