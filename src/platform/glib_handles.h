#pragma once  // src/platform/glib_handles.h: owners for GLib's objects, for the few files that see GLib's headers
//
// Include only from a file built with GIO's compile flags (see src/CMakeLists.txt): the rest of
// the code never sees GLib.

#include <gio/gio.h>

#include <memory>

namespace brisklane::platform::glib {

struct ObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct TextFree {
    void operator()(char* text) const noexcept { g_free(text); }
};
using TextPtr = std::unique_ptr<char, TextFree>;

struct VariantUnref {
    void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// A fresh main context, the calling thread's default while it lives: GIO delivers an
// operation's callbacks to it, whichever thread calls and whatever else runs the process's main
// loop (the shell's, on the main thread).
class OwnMainContext {
public:
    OwnMainContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
    OwnMainContext(const OwnMainContext&) = delete;
    OwnMainContext& operator=(const OwnMainContext&) = delete;
    ~OwnMainContext()
    {
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    [[nodiscard]] GMainContext* get() const noexcept { return context_; }

private:
    GMainContext* context_;
};

}  // namespace brisklane::platform::glib
