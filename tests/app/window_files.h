// A real main window in a folder of its own, with the steps a user takes to
// open and save files through it: for the window tests of odd files and
// failing disks.
#pragma once

#include "app/main_form.h"
#include "dialogs/choose_type.h"
#include "document/table/value_table.h"
#include "modal_answer.h"
#include "tests/support/test_files.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace window_files {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

using vendramo::test::entriesOf;
using vendramo::test::readBytes;
using vendramo::test::writeBytes;

inline QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

// Types the name into the file dialog with the filter chosen first, and
// accepts it.
inline std::function<void(QFileDialog*)> chooseFile(const QString& path, int filterIndex) {
    return [=](QFileDialog* dialog) {
        // The dialog selects the name it remembers once the folder is read;
        // typing before that would be overwritten.
        if (auto* folder = dialog->findChild<QFileSystemModel*>()) {
            QSignalSpy loaded(folder, &QFileSystemModel::directoryLoaded);
            loaded.wait(150);
        }
        QCoreApplication::processEvents();
        dialog->selectNameFilter(dialog->nameFilters().value(filterIndex - 1));
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
        static_cast<QDialog*>(dialog)->accept();
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the file dialog did not take " << path.toStdString();
            dialog->reject();
        }
    };
}

inline std::function<void(TChooseType*)> chooseType(int typeCode) {
    return [=](TChooseType* chooser) {
        chooser->findChild<QComboBox*>(QStringLiteral("TypesList"))->setCurrentIndex(typeCode - 1);
        QTest::mouseClick(chooser->findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    };
}

// Answers a message box with OK, keeping its text and icon.
struct Box {
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool shown = false;
    std::function<void(QMessageBox*)> answer() {
        return [this](QMessageBox* box) {
            text = box->text();
            icon = box->icon();
            shown = true;
            box->accept();
        };
    }
};

// A save over a big file opened asks first where big files are not held
// as opened: the portable files hold none, so there every such save asks
// whether to write over a file that may have changed. On that build this
// answers the question with Save and keeps what it said; where files are
// held, no question is expected and nothing is armed.
class UnheldSaveQuestion {
public:
#if defined(VENDRAMO_PORTABLE_FILES)
    static constexpr bool kAsked = true;
#else
    static constexpr bool kAsked = false;
#endif
    UnheldSaveQuestion() {
        if (kAsked)
            answer_.emplace([this](QMessageBox* box) {
                name = box->objectName();
                text = box->text();
                if (auto* save = box->findChild<QPushButton*>(QStringLiteral("SaveButton")))
                    QTest::mouseClick(save, Qt::LeftButton);
                else
                    box->reject();
            });
    }
    UnheldSaveQuestion(const UnheldSaveQuestion&) = delete;
    UnheldSaveQuestion& operator=(const UnheldSaveQuestion&) = delete;

    // Whether the question came, and it was the one about the file not held.
    bool asked() const {
        return name == QStringLiteral("OverwriteChangedFileQuestion") &&
               text.contains(QStringLiteral("не удерживался"));
    }

    QString name;
    QString text;

private:
    std::optional<ModalAnswer<QMessageBox>> answer_;
};

class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitApplication(); }

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / ("vendramo-" + std::string(info->test_suite_name()) + "-" + info->name() +
                                           "-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        form = std::make_unique<TMainForm>();
        form->FileDialogOptions = QFileDialog::DontUseNativeDialog;
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    void TearDown() override {
        form.reset();
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }

    void click(const char* button) {
        QTest::mouseClick(form->findChild<QToolButton*>(QString::fromLatin1(button)), Qt::LeftButton);
    }

    vendramo::ValueTable& table() { return form->table(); }

    Lines lines() {
        Lines result;
        for (std::int64_t i = 0; i < table().Count(); ++i)
            result.push_back(table().Line(vendramo::RowIndex(i)));
        return result;
    }

    bool modified() { return form->panelText(1) == QStringLiteral("Modified"); }

    // Open through the toolbar and the open dialog; typed files (filter 1
    // or 3) also through the type chooser.
    void open(const fs::path& path, int filterIndex, int typeCode = 0) {
        ModalAnswer<QFileDialog> file(chooseFile(q(path), filterIndex));
        ModalAnswer<TChooseType> type(chooseType(typeCode));
        click("SpeedButton2");
        ASSERT_TRUE(file.answered());
        ASSERT_EQ(type.answered(), typeCode != 0);
    }

    // Save without a dialog, to the name and format the window remembers:
    // gives the error box's text, empty when none was shown.
    QString saveAndCatchFailure(QMessageBox::Icon* icon = nullptr) {
        Box seen;
        ModalAnswer<QMessageBox> box(seen.answer());
        click("SpeedButton3");
        if (icon)
            *icon = seen.icon;
        return seen.icon == QMessageBox::Critical ? seen.text : QString();
    }

    fs::path dir;
    std::unique_ptr<TMainForm> form;
};

} // namespace window_files
