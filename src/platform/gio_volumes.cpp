/*
 * Lists the mounts GIO would show a user, and ejects one by turning GIO's asynchronous calls into
 * a blocking one. An ejection sets up its own main context, looks up the mount object, starts an
 * eject or an unmount, then iterates that context until a callback sets a flag in the shared
 * Operation. That record lives on the ejecting function's stack, so no callback may run after it
 * returns. The listing needs none of this machinery.
 */
#include "platform/gio_volumes.h"

#include <gio/gunixmounts.h>

#include <cstring>

#include "platform/glib_handles.h"

namespace brisklane::platform {
namespace {

using glib::ErrorPtr;
using glib::ObjectPtr;
using glib::OwnMainContext;
using glib::TextPtr;

// One ejection or unmount in flight; its callbacks run only while `wait_for` iterates the context.
struct Operation {
    bool eject = false;
    GCancellable* cancellable = nullptr;
    bool finished = false;
    bool timed_out = false;
    ErrorPtr error;
};

void on_finished(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* operation = static_cast<Operation*>(data);
    GError* error = nullptr;
    // The finish call has to match the call that started the operation, so `eject` must not change
    // once it is under way.
    const gboolean done = operation->eject ? g_mount_eject_with_operation_finish(G_MOUNT(source), result, &error)
                                           : g_mount_unmount_with_operation_finish(G_MOUNT(source), result, &error);
    if (!done)
        operation->error.reset(error);
    operation->finished = true;
}

gboolean on_deadline(gpointer data)
{
    auto* operation = static_cast<Operation*>(data);
    operation->timed_out = true;
    // Cancelling only asks the operation to stop; the wait ends because `timed_out` is set,
    // without waiting for on_finished.
    g_cancellable_cancel(operation->cancellable);
    return G_SOURCE_REMOVE;
}

// GLib's own mount object, the one GIO makes when no disk service answers. Its type is not part
// of the public headers, so it is known by name.
bool is_glib_unix_mount(GMount* mount)
{
    return std::strcmp(G_OBJECT_TYPE_NAME(mount), "GUnixMount") == 0;
}

std::expected<ObjectPtr<GMount>, std::string> mount_at(const std::string& mount_path)
{
    const ObjectPtr<GFile> file(g_file_new_for_path(mount_path.c_str()));
    GError* error = nullptr;
    ObjectPtr<GMount> mount(g_file_find_enclosing_mount(file.get(), nullptr, &error));
    if (!mount) {
        const ErrorPtr owned(error);
        return std::unexpected("Could not eject " + mount_path + ": " + (owned ? owned->message : "no mount"));
    }
    // GIO finds the mount around any path: for "/media/usb/photos" the root is "/media/usb", and
    // the comparison below refuses it rather than eject the whole volume.
    const ObjectPtr<GFile> root(g_mount_get_root(mount.get()));
    const TextPtr root_path(g_file_get_path(root.get()));
    if (!root_path || mount_path != root_path.get())
        return std::unexpected(mount_path + " is not a mount point");
    return mount;
}

// Iterates `context` until the operation finishes or `limit_secs` pass; on the deadline the
// operation is cancelled and left behind: its callback can only run from this context, which
// nobody iterates again.
void wait_for(Operation& operation, GMainContext* context, std::uint32_t limit_secs)
{
    GSource* deadline = g_timeout_source_new_seconds(limit_secs);
    g_source_set_callback(deadline, on_deadline, &operation, nullptr);
    g_source_attach(deadline, context);
    // TRUE makes each iteration sleep until a source is ready, and the deadline source makes sure
    // one will be.
    while (!operation.finished && !operation.timed_out)
        g_main_context_iteration(context, TRUE);
    // When the operation finishes first, the timer is still attached and points at `operation`, so
    // it is detached before the creation reference is dropped.
    g_source_destroy(deadline);
    g_source_unref(deadline);
}

}  // namespace

std::vector<ShownMount> shown_mounts()
{
    std::vector<ShownMount> shown;
    GList* entries = g_unix_mounts_get(nullptr);
    for (GList* item = entries; item != nullptr; item = item->next) {
        auto* entry = static_cast<GUnixMountEntry*>(item->data);
        if (g_unix_mount_guess_should_display(entry))
            shown.push_back(ShownMount{g_unix_mount_get_mount_path(entry), g_unix_mount_get_fs_type(entry),
                                       g_unix_mount_get_device_path(entry)});
    }
    // The strings belong to the entries, which can be freed here because ShownMount holds copies.
    g_list_free_full(entries, reinterpret_cast<GDestroyNotify>(g_unix_mount_free));
    return shown;
}

std::expected<void, std::string> eject_mount(const std::string& mount_path, std::uint32_t limit_secs)
{
    // Declared before any GIO call, because an operation reports to the context that is the
    // thread's default when it starts.
    const OwnMainContext context;
    auto mount = mount_at(mount_path);
    if (!mount)
        return std::unexpected(mount.error());
    const ObjectPtr<GCancellable> cancellable(g_cancellable_new());
    // The type test comes first, so GLib's own mount object takes the unmount path whatever it
    // says about ejecting.
    Operation operation{.eject = !is_glib_unix_mount(mount->get()) && g_mount_can_eject(mount->get()),
                        .cancellable = cancellable.get()};
    if (!operation.eject && !g_mount_can_unmount(mount->get()))
        return std::unexpected("Could not eject " + mount_path + ": the system does not let it be unmounted");
    if (operation.eject)
        g_mount_eject_with_operation(mount->get(), G_MOUNT_UNMOUNT_NONE, nullptr, cancellable.get(), on_finished, &operation);
    else
        g_mount_unmount_with_operation(mount->get(), G_MOUNT_UNMOUNT_NONE, nullptr, cancellable.get(), on_finished, &operation);
    wait_for(operation, context.get(), limit_secs);
    if (operation.timed_out)
        return std::unexpected("Ejecting " + mount_path + " did not finish within " + std::to_string(limit_secs) + " seconds");
    if (operation.error)
        return std::unexpected("Could not eject " + mount_path + ": " + operation.error->message);
    return {};
}

}  // namespace brisklane::platform
