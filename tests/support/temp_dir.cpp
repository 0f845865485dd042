/*
 * Creates a uniquely named folder for a test and deletes it, with its content, on destruction.
 */
#include "support/temp_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace brisklane::testing_support {
namespace {

std::filesystem::path temp_root()
{
    const char* tmp = std::getenv("TMPDIR");
    return (tmp != nullptr && *tmp != '\0') ? std::filesystem::path(tmp) : std::filesystem::path("/tmp");
}

std::string test_name()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "test";
    // Parameterised tests have slashes in their names, which would read as folders:
    // Suite/Case.Name/0 becomes Suite_Case.Name_0.
    for (char& c : name)
        if (c == '/')
            c = '_';
    return name;
}

}  // namespace

TempDir::TempDir()
{
    std::string pattern = (temp_root() / ("brisklane-" + test_name() + "-XXXXXX")).string();
    // mkdtemp replaces the Xs in place, so pattern holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed for " + pattern);
    // Wide enough that a test body running as an unprivileged user can work inside it.
    ::chmod(pattern.c_str(), 0777);
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The walk enters a folder only on the next increment, after its rights were added. Links are
    // skipped because permissions would follow them to targets outside.
    std::error_code ec;
    // Tests may leave folders without write or search rights behind.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

}  // namespace brisklane::testing_support
