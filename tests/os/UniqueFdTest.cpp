// The descriptor owner: closes what it holds once, when it goes or is given another, and never after a release.
#include "os/UniqueFd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <type_traits>
#include <utility>

namespace zendrel {
namespace {

// Checks an owning descriptor wrapper at compile time for its copy and move traits, and at run
// time on real descriptors for /dev/null. Each test keeps the plain number beside the owner and
// asks the kernel through IsOpen whether it is still open. Those checks hold only while nothing
// else opens a descriptor in between, since the kernel hands out the lowest free number again.
static_assert(!std::is_copy_constructible_v<TUniqueFd> && !std::is_copy_assignable_v<TUniqueFd>);
static_assert(std::is_nothrow_move_constructible_v<TUniqueFd> && std::is_nothrow_move_assignable_v<TUniqueFd>);

// F_GETFD changes nothing, and EBADF is its answer for a number that is not open.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

int OpenNull() {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
}

TEST(UniqueFd, ClosesWhatItHoldsWhenItGoes) {
    int fd = -1;
    {
        const TUniqueFd held(OpenNull());
        fd = held.get();
        EXPECT_TRUE(held);
        EXPECT_TRUE(IsOpen(fd));
    }
    EXPECT_FALSE(IsOpen(fd));
}

TEST(UniqueFd, EmptyHoldsNothing) {
    TUniqueFd empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.get(), -1);
    // An empty owner reports success, where close(-1) itself would return -1.
    EXPECT_EQ(empty.Close(), 0);
    EXPECT_FALSE(TUniqueFd(-1));
}

TEST(UniqueFd, AMoveHandsTheDescriptorOverAndClosesTheOneItReplaces) {
    TUniqueFd first(OpenNull());
    TUniqueFd second(OpenNull());
    const int firstFd = first.get(), secondFd = second.get();

    TUniqueFd moved(std::move(first));
    EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): what a move leaves is the point
    EXPECT_EQ(moved.get(), firstFd);

    second = std::move(moved);
    EXPECT_EQ(second.get(), firstFd);
    // Checked while second is still alive, so the assignment closed the old descriptor, not a
    // destructor.
    EXPECT_FALSE(IsOpen(secondFd));
    EXPECT_TRUE(IsOpen(firstFd));
}

TEST(UniqueFd, ReleaseGivesUpWithoutClosingAndResetCloses) {
    TUniqueFd held(OpenNull());
    const int fd = held.release();
    EXPECT_FALSE(held);
    EXPECT_TRUE(IsOpen(fd));

    // Takes the released number back, so the test also leaves nothing open.
    held.reset(fd);
    EXPECT_EQ(held.get(), fd);
    held.reset();
    EXPECT_FALSE(IsOpen(fd));
}

TEST(UniqueFd, CloseSaysHowTheCloseWentAndLeavesItEmpty) {
    TUniqueFd held(OpenNull());
    const int fd = held.get();
    EXPECT_EQ(held.Close(), 0);
    EXPECT_FALSE(held);
    EXPECT_FALSE(IsOpen(fd));
}

}  // namespace
}  // namespace zendrel
