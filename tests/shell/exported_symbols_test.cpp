// An executable linked with the desktop libraries keeps its own symbols to itself. Were they
// exported, WebKit's libraries would bind the standard library's shared templates to the
// executable's copies, which a sanitizer build instruments to check the types of every object
// they touch, WebKit's own included, and the window would halt in its JavaScript engine.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <memory>

namespace brisklane::shell {
namespace {

// The shared count's release: every shared pointer of ours and of WebKit's goes through it.
constexpr const char* kSharedCountRelease = "_ZNSt16_Sp_counted_baseILN9__gnu_cxx12_Lock_policyE2EE24_M_release_last_use_coldEv";

// A function of this executable, to tell its module from the libraries'.
void kept_module_marker() {}

TEST(ExecutableSymbols, LeaveTheStandardLibrarysTemplatesToTheLibraries)
{
    // Keeps the template instance in this executable, as every shared pointer of the shell does.
    auto kept = std::make_shared<int>(1);
    std::weak_ptr<int> watcher = kept;
    kept.reset();
    ASSERT_TRUE(watcher.expired());

    void* found = ::dlsym(RTLD_DEFAULT, kSharedCountRelease);
    if (found == nullptr)
        return;  // no library offers it either: nobody can bind to ours
    Dl_info offered{};
    Dl_info ours{};
    ASSERT_NE(::dladdr(found, &offered), 0);
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&kept_module_marker), &ours), 0);
    EXPECT_NE(offered.dli_fbase, ours.dli_fbase) << "the executable offers " << kSharedCountRelease;
}

}  // namespace
}  // namespace brisklane::shell
