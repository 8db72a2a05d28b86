#pragma once
// Owning pointers for GLib objects and memory.
#include <glib-object.h>

#include <memory>

namespace tv::desktop::gtk {

struct GObjectUnref {
  void operator()(void* object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

}  // namespace tv::desktop::gtk
