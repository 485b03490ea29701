// Every test program keeps the records and copies of its saves in place in
// a state folder of its own run, never in the user's: XDG_STATE_HOME points
// into a fresh folder for as long as the program runs. Each user a test
// becomes gets a folder of its own there (see UseTestStateHomeOf), since
// the state folder is only ever its user's.
#include "tests/support/unprivileged_user.h"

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

} // namespace
