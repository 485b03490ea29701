// Long opens, saves, finds and copies, held by the test at their start,
// middle and end until Cancel is pressed in the progress dialog: the
// document, the file on disk and the clipboard must be exactly as before.
#include "app/long_work.h"
#include "dialogs/exit_confirm.h"
#include "dialogs/progress_form.h"
#include "dialogs/replace_dialog.h"
#include "window_files.h"

#include "document/files/big_buffer.h"
#include "document/table/record_block.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>

#include <atomic>
#include <chrono>
#include <thread>

using namespace window_files;

namespace {

// Holds the work at its first report at or past `share` of the whole, on the
// work's own thread, until let go.
class HoldWork {
public:
    explicit HoldWork(double share) {
        long_work::SetWatcherForTests([this, share](std::uint64_t done, std::uint64_t total) {
            if (reached_ || done < share * static_cast<double>(total))
                return;
            reached_ = true;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!released_ && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    ~HoldWork() {
        released_ = true;
        long_work::SetWatcherForTests({});
    }
    bool reached() const { return reached_; }
    void release() { released_ = true; }

private:
    std::atomic<bool> reached_{false};
    std::atomic<bool> released_{false};
};

// A typed file of `count` one-byte records, each below 100.
std::string records(std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(i % 100);
    return bytes;
}

class CancelTest : public WindowTest {
protected:
    // Answers the progress dialog: whatever `meanwhile` does, then Cancel,
    // then lets the held work go on to find it.
    std::function<void(TProgressForm*)> cancel(HoldWork& hold, std::function<void()> meanwhile = {}) {
        return [&hold, meanwhile](TProgressForm* dialog) {
            if (meanwhile)
                meanwhile();
            QTest::mouseClick(dialog->findChild<QAbstractButton*>(QStringLiteral("CancelButton")), Qt::LeftButton);
            hold.release();
        };
    }
};

// Where the work is held: its first report, a report half-way through the
// part that reads or writes the file, and its last report.
struct Point {
    const char* name;
    double open, typedSave, tableSave;
};
const Point kPoints[] = {
    {"start", 0.0, 0.0, 0.0},
    {"middle", 0.5, 5.0 / 6.0, 0.5}, // a typed save writes in its last third
    {"end", 1.0, 1.0, 1.0},
};

TEST_F(CancelTest, CancelledOpenLeavesTheDocumentAsItWas) {
    const fs::path big = dir / "big.nkf";
    writeBytes(big, records(24u << 20)); // read in steps of 8 MiB
    writeBytes(dir / "small.nkw", "1=5\r\n2=x\r\n");
    open(dir / "small.nkw", 2);
    table().SetValue(vendramo::GridRow(2), "y");
    for (const Point& at : kPoints) {
        SCOPED_TRACE(at.name);
        HoldWork hold(at.open);
        ModalAnswer<TProgressForm> progress(cancel(hold));
        ModalAnswer<TExitConfirmForm> dropChanges([](TExitConfirmForm* question) {
            QTest::mouseClick(question->findChild<QAbstractButton*>(QStringLiteral("NoBtn")), Qt::LeftButton);
        });
        open(big, 1, 2);
        EXPECT_TRUE(dropChanges.answered());
        EXPECT_TRUE(hold.reached());
        EXPECT_TRUE(progress.answered());
        EXPECT_EQ(lines(), (Lines{"1=5", "2=y"}));
        EXPECT_TRUE(modified());
        EXPECT_EQ(form->panelText(0), q(dir / "small.nkw"));
        EXPECT_EQ(form->SaveDialog.FileName, q(dir / "small.nkw"));
        EXPECT_EQ(form->SaveDialog.FilterIndex, 2);
        EXPECT_TRUE(form->TrackChanges);
    }
}

TEST_F(CancelTest, CancelledSavesLeaveTheOldFileAndTheDocumentModified) {
    const std::string typedBytes = records(12u << 20); // written in steps of 4 Mi records
    const std::string tableBytes = "old\r\n";
    writeBytes(dir / "big.nkf", typedBytes);
    writeBytes(dir / "rows.nkf", records(1u << 20));
    writeBytes(dir / "table.nkw", tableBytes);
    const Lines folder = entriesOf(dir);

    struct Kind {
        const char* name;
        fs::path source;
        bool typed;
    };
    for (const Kind& kind : {Kind{"typed save", dir / "big.nkf", true}, Kind{"table save", dir / "rows.nkf", false}}) {
        form->setModified(false); // the last kind's changes are given up
        open(kind.source, 1, 2);
        table().SetValue(vendramo::GridRow(1), "42");
        for (const Point& at : kPoints) {
            SCOPED_TRACE(std::string(kind.name) + " at the " + at.name);
            HoldWork hold(kind.typed ? at.typedSave : at.tableSave);
            // Keys pressed while the save reads the table change nothing.
            ModalAnswer<TProgressForm> progress(cancel(hold, [this] {
                QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : form.get(), "7");
                QTest::keyClick(form.get(), Qt::Key_Down);
            }));
            if (kind.typed) {
                UnheldSaveQuestion unheld; // a big file: asked about where it is not held
                click("SpeedButton3");     // to the file it came from
                EXPECT_EQ(unheld.asked(), UnheldSaveQuestion::kAsked) << unheld.text.toStdString();
            } else {
                ModalAnswer<QFileDialog> name(chooseFile(q(dir / "table.nkw"), 2));
                click("SpeedButton4");
            }
            EXPECT_TRUE(hold.reached());
            EXPECT_TRUE(progress.answered());
            EXPECT_EQ(readBytes(kind.typed ? dir / "big.nkf" : dir / "table.nkw"),
                      kind.typed ? typedBytes : tableBytes);
            EXPECT_EQ(entriesOf(dir), folder); // nothing left behind
            EXPECT_TRUE(modified());
            EXPECT_EQ(table().Line(vendramo::RowIndex(0)), "1=42");
            EXPECT_EQ(table().Line(vendramo::RowIndex(1)), "2=1");
            EXPECT_EQ(table().CurrentRow(), vendramo::GridRow(1));
            EXPECT_EQ(form->panelText(0), q(kind.source));
        }
    }
}

TEST_F(CancelTest, CancelledFindLeavesTheCurrentRowAndCancelledCopyCopiesNothing) {
    // 64 Mi zero records with a 1 at the very end: the search goes through
    // them all to find it.
    const std::size_t rows = std::size_t(64) << 20;
    vendramo::BigBuffer bytes(rows);
    std::fill(bytes.data(), bytes.data() + rows, 0);
    bytes.data()[rows - 1] = 1;
    table().LoadRecords(std::make_shared<const vendramo::RecordBlock>(std::move(bytes), 1));
    table().SetCurrentRow(vendramo::GridRow(5));
    for (const Point& at : kPoints) {
        SCOPED_TRACE(at.name);
        HoldWork hold(at.open);
        ModalAnswer<TProgressForm> progress(cancel(hold));
        ModalAnswer<QDialog> question([](QDialog* dialog) {
            auto* text = dialog->findChild<QLineEdit*>(QStringLiteral("FindText"));
            text->setText(QStringLiteral("1"));
            QTest::keyClick(text, Qt::Key_Return);
        });
        Box notFound;
        ModalAnswer<QMessageBox> box(notFound.answer());
        form->findChild<QAction*>(QStringLiteral("FindItem"))->trigger();
        EXPECT_TRUE(question.answered());
        EXPECT_TRUE(hold.reached());
        EXPECT_TRUE(progress.answered());
        EXPECT_FALSE(notFound.shown);
        EXPECT_EQ(table().CurrentRow(), vendramo::GridRow(5));
    }

    // Ten million rows copied, held likewise.
    form->findChild<QAction*>(QStringLiteral("SelectAllItem"))->trigger();
    table().Clear();
    table().LoadRecords(std::make_shared<const vendramo::RecordBlock>(vendramo::BigBuffer(10'000'000), 1));
    form->findChild<QAction*>(QStringLiteral("SelectAllItem"))->trigger();
    for (const Point& at : kPoints) {
        SCOPED_TRACE(at.name);
        QApplication::clipboard()->setText(QStringLiteral("before"));
        HoldWork hold(at.open);
        ModalAnswer<TProgressForm> progress(cancel(hold));
        form->findChild<QAction*>(QStringLiteral("CopyItem"))->trigger();
        EXPECT_TRUE(hold.reached());
        EXPECT_TRUE(progress.answered());
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    }
}

TEST_F(CancelTest, CancelledReplaceAllAndChangeValuesChangeNothing) {
    // 64 Mi zero records: every one matches and every one is a number.
    table().LoadRecords(std::make_shared<const vendramo::RecordBlock>(vendramo::BigBuffer(std::size_t(64) << 20), 1));
    table().ClearHistory();
    const auto unchanged = [&] {
        EXPECT_EQ(table().Line(vendramo::RowIndex(0)), "1=0");
        EXPECT_EQ(table().Line(vendramo::RowIndex((std::int64_t(64) << 20) - 1)), "67108864=0");
        EXPECT_FALSE(table().CanUndo());
    };
    for (const Point& at : kPoints) {
        SCOPED_TRACE(at.name);
        Box report;
        ModalAnswer<QMessageBox> box(report.answer());
        {
            HoldWork hold(at.open);
            ModalAnswer<TProgressForm> progress(cancel(hold));
            ModalAnswer<ReplaceDialog> dialog([](ReplaceDialog* d) {
                d->findChild<QLineEdit*>(QStringLiteral("ReplaceWhat"))->setText(QStringLiteral("0"));
                d->findChild<QLineEdit*>(QStringLiteral("ReplaceWith"))->setText(QStringLiteral("1"));
                QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("ReplaceAllBtn")), Qt::LeftButton);
                QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("CloseBtn")), Qt::LeftButton);
            });
            form->findChild<QAction*>(QStringLiteral("ReplaceItem"))->trigger();
            EXPECT_TRUE(dialog.answered());
            EXPECT_TRUE(hold.reached());
            EXPECT_TRUE(progress.answered());
        }
        {
            HoldWork hold(at.open);
            ModalAnswer<TProgressForm> progress(cancel(hold));
            ModalAnswer<QDialog> dialog([](QDialog* d) {
                d->findChild<QComboBox*>(QStringLiteral("ChangeOperation"))
                    ->setCurrentIndex(static_cast<int>(vendramo::ChangeOperation::Add));
                d->findChild<QLineEdit*>(QStringLiteral("ChangeOperand"))->setText(QStringLiteral("1"));
                QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("ChangeApplyBtn")), Qt::LeftButton);
            });
            form->findChild<QAction*>(QStringLiteral("ChangeValuesItem"))->trigger();
            EXPECT_TRUE(dialog.answered());
            EXPECT_TRUE(hold.reached());
            EXPECT_TRUE(progress.answered());
        }
        EXPECT_FALSE(report.shown) << report.text.toStdString(); // no count: nothing was done
        unchanged();
    }
}

TEST_F(CancelTest, WorkThatEndsSoonShowsNoDialogAndCompletes) {
    writeBytes(dir / "small.nkf", records(1000));
    ModalAnswer<TProgressForm> never([](TProgressForm* dialog) { dialog->findChild<QAbstractButton*>()->click(); });
    open(dir / "small.nkf", 1, 2);
    EXPECT_FALSE(never.answered());
    EXPECT_EQ(table().Count(), 1000);
    table().SetValue(vendramo::GridRow(3), "-200");
    Box report;
    ModalAnswer<QMessageBox> box(report.answer());
    click("SpeedButton3");
    EXPECT_FALSE(never.answered());
    EXPECT_EQ(report.text, QStringLiteral("Файл был сохранен под типом SmallInt"));
    EXPECT_EQ(readBytes(dir / "small.nkf").size(), 2000u);
}

} // namespace
