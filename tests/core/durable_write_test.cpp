/*
 * Checks two functions that write private files, one durable and one atomic. A shared
 * parameterized suite runs both through the same promises: mode 0600, exact bytes, new folders at
 * 0700 and plain system error texts. Separate tests cover what is asked of the atomic writer
 * alone: a failed replace keeps the old file, a symbolic link is replaced, and readers never see a
 * mixture. The permission cases run as an unprivileged user, and the umask and working folder are
 * restored because they belong to the whole process.
 */
#include "core/durable_write.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <thread>

#include <gtest/gtest.h>

#include "core/file_read.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace brisklane::core {
namespace {

using testing_support::TempDir;
using testing_support::write_text_file;

mode_t entry_mode_of(const std::filesystem::path& path)
{
    struct stat st{};
    // lstat does not follow links, so a symbolic link would be reported with its own mode and not
    // its target's.
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

std::string content_of(const std::filesystem::path& path)
{
    auto text = read_file(path);
    EXPECT_TRUE(text) << path << ": " << text.error();
    return text.value_or("");
}

// Names in `dir` that look like our temporary files.
std::vector<std::string> leftovers(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".tmp")
            names.push_back(entry.path().filename().string());
    return names;
}

// Sets the umask for a scope. The mask is shared by all threads of the process, so this does not
// belong in a test that creates files from several threads.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }

private:
    mode_t previous_;
};

using Writer = std::expected<void, std::string> (*)(const std::filesystem::path&, std::string_view);

struct WriterCase {
    const char* name;
    Writer write;
};
void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

// What both writers promise: private mode, exact content, private folders.
class PrivateWrite : public testing::TestWithParam<WriterCase> {};

TEST_P(PrivateWrite, ExistingWideFileEndsPrivateWithExactlyTheNewBytes)
{
    const TempDir dir;
    const auto file = dir.path() / "protected_paths.json";
    // Longer than the new content, so a writer that forgets to truncate would leave a tail behind.
    write_text_file(file, "a much longer old content that must not survive");
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);

    // The length is given because the text holds a zero byte: 3 + 1 + 5 = 9. Without it the view
    // would end after "new".
    ASSERT_TRUE(GetParam().write(file, std::string_view("new\0bytes", 9)));
    EXPECT_EQ(entry_mode_of(file), 0600);
    EXPECT_EQ(content_of(file), std::string("new\0bytes", 9));
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST_P(PrivateWrite, EveryMissingFolderIsCreatedPrivateWhateverTheUmask)
{
    // A umask of 0777 strips all permission bits from whatever is created, so the mode passed at
    // creation is not enough and the writers have to set it explicitly. A umask of 0 strips
    // nothing, which shows up a mode that was asked for too widely.
    for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{0777}}) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
        const TempDir dir;
        // Declared after the temporary folder, so that folder is made under the normal umask and
        // the mask is restored before it is removed.
        const ScopedUmask umask(mask);
        const auto file = dir.path() / "outer" / "inner" / "state.json";
        auto written = GetParam().write(file, "{}");
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(entry_mode_of(dir.path() / "outer"), 0700);
        EXPECT_EQ(entry_mode_of(dir.path() / "outer" / "inner"), 0700);
        EXPECT_EQ(entry_mode_of(file), 0600);
        EXPECT_EQ(content_of(file), "{}");
    }
}

TEST_P(PrivateWrite, ExistingFolderKeepsItsMode)
{
    const TempDir dir;
    const auto folder = dir.path() / "shared";
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_TRUE(GetParam().write(folder / "f", "x"));
    // The 0700 mode is for folders the writer creates; one that was already there keeps its 0755.
    EXPECT_EQ(entry_mode_of(folder), 0755);
}

TEST_P(PrivateWrite, BareNameIsWrittenInTheWorkingFolder)
{
    const TempDir dir;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // A bare name has an empty parent path, which must be taken as the working folder and not as a
    // folder to create.
    auto written = GetParam().write("lang.txt", "de");
    // Restored before the assertion, since a failing ASSERT returns at once and would leave the
    // process in a folder about to be removed.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(content_of(dir.path() / "lang.txt"), "de");
}

TEST_P(PrivateWrite, ReportsTheRawSystemError)
{
    const TempDir dir;
    write_text_file(dir.path() / "plain", "");
    // "plain" is a regular file, so "sub" cannot be created below it. The error text carries
    // neither a path nor a prefix.
    auto written = GetParam().write(dir.path() / "plain" / "sub" / "f", "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Not a directory (os error 20)");
}

TEST_P(PrivateWrite, FolderWithoutWriteRightIsPermissionDenied)
{
    const TempDir dir;
    const auto folder = dir.path() / "locked";
    std::filesystem::create_directory(folder);
    // Root ignores permission bits, so the write has to run as an ordinary user. That user must
    // own the folder first, or the chmod below would fail.
    testing_support::give_to_unprivileged_user(folder);
    const Writer write = GetParam().write;
    testing_support::run_as_unprivileged([&folder, write] {
        // Mode 0500 allows listing and entering the folder but not creating entries in it.
        ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
        auto written = write(folder / "f", "x");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), "Permission denied (os error 13)");
        EXPECT_FALSE(std::filesystem::exists(folder / "f"));
    });
}

INSTANTIATE_TEST_SUITE_P(Writers, PrivateWrite, testing::Values(
    WriterCase{"durable", &write_private_durable},
    WriterCase{"atomic",  &write_atomic_private}),
    [](const testing::TestParamInfo<WriterCase>& info) { return info.param.name; });

TEST(WriteAtomicPrivate, FailedReplaceLeavesTheOldFileWhole)
{
    const TempDir dir;
    const auto folder = dir.path() / "history";
    write_text_file(folder / "session.json", "old manifest");
    testing_support::give_to_unprivileged_user(folder);
    testing_support::run_as_unprivileged([&folder] {
        ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
        // Replacing an entry needs write permission on the folder. The writer must report the
        // failure, not fall back to overwriting the old file in place.
        EXPECT_FALSE(write_atomic_private(folder / "session.json", "new manifest"));
        EXPECT_EQ(content_of(folder / "session.json"), "old manifest");
        EXPECT_TRUE(leftovers(folder).empty());
    });
}

TEST(WriteAtomicPrivate, ReplacesASymbolicLinkInsteadOfWritingThroughIt)
{
    const TempDir dir;
    write_text_file(dir.path() / "elsewhere", "not ours");
    std::filesystem::create_symlink(dir.path() / "elsewhere", dir.path() / "target");
    ASSERT_TRUE(write_atomic_private(dir.path() / "target", "ours"));
    // The link's own entry is replaced by a regular file; writing through it would have changed
    // "elsewhere".
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "target"));
    EXPECT_EQ(content_of(dir.path() / "target"), "ours");
    EXPECT_EQ(content_of(dir.path() / "elsewhere"), "not ours");
}

TEST(WriteAtomicPrivate, ConcurrentWritersAndReadersNeverSeeAMix)
{
    const TempDir dir;
    const auto file = dir.path() / "actions.jsonl";
    // The two contents differ in both letter and length, so a cut-off or blended read matches
    // neither.
    const std::string a(64 * 1024, 'a');
    const std::string b(96 * 1024, 'b');
    // The file must exist before the loop below starts, or the first read could fail.
    ASSERT_TRUE(write_atomic_private(file, a));

    std::atomic<int> writers_left{4};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            // Each thread alternates between the two contents, and neighbouring threads start with
            // different ones, so replacements keep changing the file.
            for (int i = 0; i < 10; ++i)
                EXPECT_TRUE(write_atomic_private(file, (w + i) % 2 == 0 ? a : b));
            --writers_left;
        });
    int reads = 0;
    // The second condition forces at least one read even if the writers finish first.
    while (writers_left > 0 || reads == 0) {
        const std::string seen = content_of(file);
        ++reads;
        if (seen != a && seen != b) {
            ADD_FAILURE() << "read " << seen.size() << " bytes of a half-written file";
            // Leaves the loop but not the test: the threads must still be joined, because
            // destroying a joinable std::thread ends the process.
            break;
        }
    }
    for (auto& w : writers)
        w.join();
    // With all writers done, each temporary file must have been renamed or removed.
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

}  // namespace
}  // namespace brisklane::core
