// Runs the tests of widgets and windows under the offscreen platform, with
// a real QApplication, unless a display platform is asked for explicitly.
#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Each test starts with nothing remembered (the window's size and place, the
// panes shown), as the first test of the run does, whichever ran before it.
class NothingRemembered : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        QSettings settings(QStringLiteral("Vendramo"), QStringLiteral("Vendramo"));
        settings.clear();
        settings.sync();
    }
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings the window remembers go to a folder of the run's own, never
    // the user's, and start out as on a new machine.
    QTemporaryDir settings;
    if (settings.isValid())
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new NothingRemembered);
    return RUN_ALL_TESTS();
}
