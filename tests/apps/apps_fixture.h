#pragma once  // tests/apps/apps_fixture.h: a temporary HOME and system roots for the applications area

#include <filesystem>

#include "apps/system_roots.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::apps {

// HOME points at a fresh fake home, and the system roots (/Applications, /System/Applications,
// /Library) at folders of a second temporary tree, created empty; the Homebrew prefixes point
// into that tree too, not created.
class AppsFixture {
public:
    AppsFixture()
    {
        roots.applications = system_.path() / "Applications";
        roots.system_applications = system_.path() / "System/Applications";
        roots.library = system_.path() / "Library";
        roots.homebrew_prefixes = {system_.path() / "opt/homebrew", system_.path() / "usr/local"};
        for (const auto& dir : {roots.applications, roots.system_applications, roots.library})
            std::filesystem::create_directories(dir);
    }

    testing_support::FakeHome home;
    SystemRoots roots;

    const std::filesystem::path& system() const { return system_.path(); }

private:
    testing_support::TempDir system_;
};

}  // namespace brisklane::apps
