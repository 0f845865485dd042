#include "shell/entry_socket.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>

#include "browser_shell_fixture.h"
#include "shell/request_trust.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace brisklane::shell::test {
namespace {

class EntryDoorTest : public BrowserShellTest {
protected:
    void SetUp() override {}

    testing_support::TempDir scratch_;
    const std::filesystem::path socket_ = scratch_.path() / "run" / "entry.sock";
};

// The status the token exchange answers for the token of `address`.
int exchange_status(httplib::Client client, const std::string& address, const std::string& origin)
{
    auto exchanged = client.Post(std::string(session_route),
        {{"Origin", origin}, {std::string(token_header), address.substr(address.find("token=") + 6)}}, "", "application/json");
    return exchanged ? exchanged->status : 0;
}

// A second start asks the running backend for an address; the fresh token works once and ends
// the one printed before it, and the door is gone with the backend.
TEST_F(EntryDoorTest, GivesItsOwnUserAFreshAddressThatEndsTheOldOne)
{
    EXPECT_EQ(ask_for_entry_address(socket_).value_or("?"), std::nullopt) << "an answer with no instance running";
    start({false, socket_});
    struct stat facts {};
    ASSERT_EQ(::stat(socket_.parent_path().c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(socket_.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0600u);

    auto fresh = ask_for_entry_address(socket_);
    ASSERT_TRUE(fresh) << fresh.error();
    ASSERT_TRUE(*fresh);
    EXPECT_TRUE((*fresh)->starts_with(origin() + "/?token="));
    EXPECT_NE(**fresh, shell_->entry_address());
    EXPECT_EQ(exchange_status(client(), shell_->entry_address(), origin()), 403) << "the printed token still works";
    EXPECT_EQ(exchange_status(client(), **fresh, origin()), 200);
    EXPECT_EQ(exchange_status(client(), **fresh, origin()), 403) << "the fresh token works more than once";

    if (testing_support::running_as_root())
        testing_support::run_as_unprivileged([this] {
            auto theirs = ask_for_entry_address(socket_);
            EXPECT_FALSE(theirs && *theirs) << "another user got an address";
        });

    TearDown();
    EXPECT_FALSE(std::filesystem::exists(socket_));
}

// A socket left by an instance that ended without removing it is replaced; a folder that others
// may enter is refused, and the backend serves without the door.
TEST_F(EntryDoorTest, ReplacesAStaleSocketAndRefusesAFolderOthersMayEnter)
{
    std::filesystem::create_directory(socket_.parent_path());
    std::filesystem::permissions(socket_.parent_path(), std::filesystem::perms::owner_all);
    {
        const platform::UniqueFd stale(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket_.c_str());
        ASSERT_EQ(::bind(stale.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    auto door = EntryDoor::open(socket_, [] { return std::string("http://127.0.0.1:1/?token=a"); });
    ASSERT_TRUE(door) << door.error();
    EXPECT_EQ(ask_for_entry_address(socket_).value_or("?"), "http://127.0.0.1:1/?token=a");
    door->reset();

    std::filesystem::permissions(socket_.parent_path(), std::filesystem::perms::group_exec | std::filesystem::perms::others_exec,
        std::filesystem::perm_options::add);
    auto refused = EntryDoor::open(socket_, [] { return std::string(); });
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("not a folder only this user may enter"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace brisklane::shell::test
