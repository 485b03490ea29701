// Every test program keeps the records and copies of its saves in place in
// a state folder of its own run, never in the user's: XDG_STATE_HOME points
// into a fresh folder for as long as the program runs. Each user a test
// becomes gets a folder of its own there (see UseTestStateHomeOf), since
// the state folder is only ever its user's.
//
// A test program runs many tests in one process: each test starts with the
// state folder empty, as it would in a process of its own.
#include "tests/support/unprivileged_user.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct TestStateHome {
    TestStateHome() {
        char name[] = "/tmp/vendramo-test-state-XXXXXX";
        if (::mkdtemp(name) == nullptr)
            return;
        // Everyone's, as /tmp is: a test that becomes another user makes
        // that user's folder in it.
        ::chmod(name, 01777);
        base = name;
        ::setenv(vendramo::test::kTestStateBase, name, 1);
        vendramo::test::UseTestStateHomeOf(::geteuid());
        owner = ::getpid();
    }
    ~TestStateHome() {
        if (!base.empty() && owner == ::getpid()) {
            std::error_code ec;
            std::filesystem::remove_all(base, ec);
        }
    }
    std::string base;
    pid_t owner = 0;
};

const TestStateHome testStateHome;

// Empties the run's state folder before each test: what one test's saves
// left there (records, copies, other users' folders) is never another's.
class FreshStateFolder : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        if (testStateHome.base.empty())
            return;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(testStateHome.base, ec))
            std::filesystem::remove_all(entry.path(), ec);
        vendramo::test::UseTestStateHomeOf(::geteuid());
    }
};

const bool freshStateFolderListened = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshStateFolder);
    return true;
}();

} // namespace
