/*
 * Mounts file systems for a test through mount(2) or, for a disk image, the mkfs and mount
 * programs, and detaches them in destructors. Refused mounts don't throw: the constructors record
 * the failure, and the destructors unmount only when none was recorded, so whatever else sits at
 * the target is left alone. TmpfsVolume builds on ScopedMount, while LoopVolume makes, formats and
 * mounts an image in that order, stopping at the first failure.
 */
#include "support/scoped_mount.h"

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace brisklane::testing_support {
namespace {

// Runs `argv` with its output sent to /dev/null; true when it exited with 0.
bool run_quietly(const std::vector<std::string>& argv)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        if (FILE* null = std::freopen("/dev/null", "w", stdout); null != nullptr)
            ::dup2(::fileno(null), STDERR_FILENO);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A failed exec ends the child with 127, so a missing program counts as a failure just like a
    // nonzero exit.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> mkfs_command(const char* fs_type, const std::string& label, const std::filesystem::path& image)
{
    // The vfat tool takes its label with -n, the others with -L.
    if (std::strcmp(fs_type, "vfat") == 0) {
        std::vector<std::string> argv{"/usr/sbin/mkfs.vfat"};
        if (!label.empty())
            argv.insert(argv.end(), {"-n", label});
        argv.push_back(image);
        return argv;
    }
    std::vector<std::string> argv{"/usr/sbin/mkfs." + std::string(fs_type), "-q", "-F"};
    if (!label.empty())
        argv.insert(argv.end(), {"-L", label});
    argv.push_back(image);
    return argv;
}

}  // namespace

ScopedMount::ScopedMount(const std::filesystem::path& source, const std::filesystem::path& target, const char* fs_type,
                         const char* options)
    : target_(target)
{
    const unsigned long flags = fs_type == nullptr ? MS_BIND : 0;
    if (::mount(source.c_str(), target.c_str(), fs_type, flags, options) != 0)
        error_ = errno;
}

ScopedMount::~ScopedMount()
{
    if (error_ == 0)
        ::umount2(target_.c_str(), MNT_DETACH);
}

TmpfsVolume::TmpfsVolume(std::filesystem::path target, const char* options) : path_(std::move(target))
{
    std::error_code ec;
    std::filesystem::create_directories(path_, ec);  // a failure shows as the mount's error
    mount_.emplace("tmpfs", path_, "tmpfs", options);
}

LoopVolume::LoopVolume(const std::filesystem::path& target, std::uint64_t size_mib, const char* fs_type,
                       const std::string& label)
    : image_(image_dir_.path() / "volume.img"), target_(target)
{
    {
        // resize_file needs an existing file, so an empty one is made first and then grown to
        // size_mib; 16 gives 16777216 bytes, which read as zeros.
        std::ofstream file(image_, std::ios::binary);
        file.close();
    }
    std::error_code ec;
    std::filesystem::resize_file(image_, size_mib * 1024 * 1024, ec);
    if (ec) {
        error_ = "could not make the image: " + ec.message();
        return;
    }
    if (!run_quietly(mkfs_command(fs_type, label, image_))) {
        error_ = std::string("mkfs.") + fs_type + " failed";
        return;
    }
    // mount(8) sets up the loop device with auto-clear, so the device is freed with the mount.
    if (!run_quietly({"/usr/bin/mount", "-o", "loop", image_.string(), target_.string()}))
        error_ = "mount -o loop failed";
}

LoopVolume::~LoopVolume()
{
    // MNT_DETACH works even while files on the volume are open. This body runs before image_dir_
    // is destroyed, so the image is unmounted before its folder is removed.
    if (error_.empty())
        ::umount2(target_.c_str(), MNT_DETACH);
}

void forbid_volume_trash(const std::filesystem::path& top)
{
    // The name uses the effective user id, so call this as the user whose moves are tested: 1000
    // gives .Trash-1000.
    std::ofstream file(top / (".Trash-" + std::to_string(::geteuid())));
    if (!file)
        throw std::runtime_error("cannot block the Trash of " + top.string());
}

}  // namespace brisklane::testing_support
