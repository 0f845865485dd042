#include "platform/os_error.h"

#include <cerrno>
#include <clocale>
#include <string>

#include <gtest/gtest.h>

namespace brisklane::platform {
namespace {

TEST(OsErrorText, EndsWithTheNumber)
{
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text("Could not open /x", EACCES), "Could not open /x: Permission denied (os error 13)");
}

// The desktop start takes the user's locale for the toolkit. Callers sort failures by these
// texts ("Operation not permitted" means the system protects the item), and the page
// translates them itself, so they must stay English whatever that locale is.
class UnderGermanLocale : public testing::Test {
protected:
    void SetUp() override
    {
        previous_ = std::setlocale(LC_ALL, nullptr);
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
            << "the de_DE.UTF-8 locale is missing; scripts/setup generates it";
    }
    void TearDown() override { std::setlocale(LC_ALL, previous_.c_str()); }

private:
    std::string previous_;
};

TEST_F(UnderGermanLocale, OsErrorTextStaysEnglish)
{
    EXPECT_EQ(os_error_text(EPERM), "Operation not permitted (os error 1)");
    EXPECT_EQ(os_error_text("Could not open /x", ENOENT), "Could not open /x: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace brisklane::platform
