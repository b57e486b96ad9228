/*
 * Checks SingleInstanceLock across processes: a forked child takes the lock and reports over a
 * pipe, and the parent then sees AlreadyRunning until the child is killed. Other tests cover the
 * lock file's mode and content, a symlink placed at the lock path, and how DefaultLockPath chooses
 * between XDG_RUNTIME_DIR and HOME.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "elf_fixture.h"

namespace {

// Runs a child that takes the lock and holds it until killed; returns once
// the child has it.
pid_t ChildHoldingLock(const std::string& path) {
    // The pipe makes the parent wait until the child has taken the lock, so the parent's own check
    // cannot run first.
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        platform::SingleInstanceLock lock(path);
        const char byte = lock.AlreadyRunning() ? 'n' : 'y';
        [[maybe_unused]] ssize_t n = write(ready[1], &byte, 1);
        // The child never returns into the test runner; it sleeps, keeping the lock, until the
        // parent kills it.
        for (;;) pause();
    }
    // Closing the parent's copy of the write end lets read return 0 rather than block forever if
    // the child dies before writing.
    close(ready[1]);
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'y') << "the first copy runs";
    close(ready[0]);
    return pid;
}

void Kill(pid_t pid, int signal) {
    kill(pid, signal);
    // Reaping the child means it has fully exited, and its lock is gone, before the caller goes
    // on.
    waitpid(pid, nullptr, 0);
}

TEST(SingleInstanceLock, SecondProcessSeesAlreadyRunningUntilTheFirstEnds) {
    qstest::TempDir dir;
    const std::string path = dir.File("viewer.lock");

    const pid_t first = ChildHoldingLock(path);
    EXPECT_TRUE(platform::SingleInstanceLock(path).AlreadyRunning());

    // Killed without any clean-up: the lock file stays, but does not block.
    Kill(first, SIGKILL);
    ASSERT_EQ(access(path.c_str(), F_OK), 0) << "stale lock file left behind";
    // The file is still there, so AlreadyRunning must depend on a lock held by a live process, not
    // on the file existing.
    platform::SingleInstanceLock next(path);
    EXPECT_FALSE(next.AlreadyRunning());
}

TEST(SingleInstanceLock, LockFileIsPrivateAndHoldsTheProcessId) {
    qstest::TempDir dir;
    const std::string path = dir.File("viewer.lock");
    platform::SingleInstanceLock lock(path);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Owner read and write only; every group and other bit must be clear.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(path);
    pid_t pid = 0;
    in >> pid;
    EXPECT_EQ(pid, getpid());
}

TEST(SingleInstanceLock, APlantedLinkIsNotFollowed) {
    qstest::TempDir dir;
    const std::string target = dir.File("victim"), link = dir.File("viewer.lock");
    qstest::WriteFile(target, "precious");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    platform::SingleInstanceLock lock(link);
    // A link at the lock path does not count as a running copy, and the file it points to keeps
    // its contents.
    EXPECT_FALSE(lock.AlreadyRunning());
    std::ifstream in(target);
    std::string contents;
    in >> contents;
    EXPECT_EQ(contents, "precious");
}

TEST(SingleInstanceLock, DefaultPathIsInTheUsersPrivateRuntimeDirectoryOrHome) {
    qstest::TempDir dir;
    // The runtime directory counts only while private, mode 0700 here.
    chmod(dir.path().c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    EXPECT_EQ(platform::DefaultLockPath("qstolm"), dir.path() + "/qstolm.lock");

    chmod(dir.path().c_str(), 0777);  // shared: another user could plant the file
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(platform::DefaultLockPath("qstolm"), "/home/someone/.qstolm.lock");
    // Keeps the variable from reaching later tests in this process.
    unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
