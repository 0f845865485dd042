#pragma once  // tests/support/unprivileged.h: test bodies that must not run with root's rights
// Root ignores file modes, and CI runs as root, so a test of a permission check would pass for
// the wrong reason. These helpers run such a body as the unprivileged user "nobody".

#include <sys/types.h>

#include <filesystem>
#include <functional>

#include "support/ci_required.h"

namespace brisklane::testing_support {

inline constexpr uid_t kUnprivilegedUid = 65534;
inline constexpr gid_t kUnprivilegedGid = 65534;
// A user id that the password database does not list, for programs that look the home folder
// up there first: they find none and fall back to HOME.
inline constexpr uid_t kUnlistedUid = 54321;

// True when the test process has root's rights (effective user id 0).
bool running_as_root();

// Runs `body` without root's rights and reports its failures in the calling test.
// As root: forks; the child drops every group and switches group and user ids to
// kUnprivilegedGid/kUnprivilegedUid (as setpriv does), runs `body` with every EXPECT/ASSERT
// failure captured, and sends the failures back to the parent, which reports each at its file
// and line; an exception escaping `body`, or a child that crashes, fails the test too. As an
// ordinary user: runs `body` in place.
//
// The child is a copy of the test process at the moment of the fork: changes it makes to memory
// do not reach the parent (only files do), and it should not use thread pools started before the fork.
// Every folder the body works in must be reachable by that user: TempDir makes its root 0777,
// and give_to_unprivileged_user hands a prepared tree over so the body may change modes in it.
// `uid` may name another unprivileged user, such as kUnlistedUid.
void run_as_unprivileged(const std::function<void()>& body, uid_t uid = kUnprivilegedUid);

// When running as root, makes kUnprivilegedUid the owner of `root` and of everything below it
// (symbolic links themselves, not their targets); otherwise does nothing. Throws on failure.
void give_to_unprivileged_user(const std::filesystem::path& root, uid_t uid = kUnprivilegedUid);

}  // namespace brisklane::testing_support

// Skips the test, or fails it where skips are failures (ci_required.h), when it lacks root's
// rights: a test that acts as another user, gives a file away or mounts needs them.
#define BRISKLANE_SKIP_UNLESS_ROOT(why_text)                                                       \
    do {                                                                                           \
        if (!::brisklane::testing_support::running_as_root())                                      \
            BRISKLANE_SKIP_OR_FAIL(why_text);                                                      \
    } while (false)
