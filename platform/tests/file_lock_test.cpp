#include "platform/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/tests/temp_device.h"

namespace {

// What another process sees of the lock: 1 locked, 0 free, 2 could not look.
int SeenFromAnotherProcess(const std::string& path) {
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        _exit(fd < 0 ? 2 : platform::FileLockedElsewhere(fd) ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

// The lock belongs to the open file it was taken on: closing another descriptor of the same
// file (as other code of the process may do at any time) leaves it held, another descriptor in
// the same process sees it as someone else's, and it ends with its own file.
TEST(FileLock, HeldByItsOpenFileAlone) {
    platform::testing::TempDevice device;
    const std::string path = device.Host("owner");
    platform::testing::WriteHostFile(path, "");
    const int held = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(platform::TryLockFile(held));
    EXPECT_EQ(SeenFromAnotherProcess(path), 1);

    const int stray = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(stray, 0);
    EXPECT_TRUE(platform::FileLockedElsewhere(stray));
    EXPECT_FALSE(platform::TryLockFile(stray));
    close(stray);
    EXPECT_EQ(SeenFromAnotherProcess(path), 1);

    close(held);
    EXPECT_EQ(SeenFromAnotherProcess(path), 0);
}

}  // namespace
