/*
 * Checks the two dialogs around moving a library: one asks for a decision on a plan, the other
 * stays up while the move runs. The confirmation takes its wording from the plan and reports the
 * answer as the dialog's result. The progress sheet reports a wish to cancel by signal and stays
 * open until finish() is called.
 */
#include "support/Screenshot.h"
#include "views/sheets/RelocationConfirmationSheet.h"
#include "views/sheets/RelocationProgressSheet.h"
#include "views/widgets/ByteFigure.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The last field is false for a move; the test below that sets it to true gets the "Use That
// Library" button instead.
RelocationPlan movingPlan(const QString& path)
{
    return RelocationPlan{QUrl::fromLocalFile(path), 12, 3'456'789'012, false};
}

TEST(RelocationConfirmationSheetTest, ALongDestinationWrapsAndIsNeverCut)
{
    // Six repeated folders make the path far wider than the sheet. Being under the home folder, it
    // is also shown with "~".
    const QString deep = QDir::homePath() + "/" + QString("Archive of talks and lectures/").repeated(6) + "Skimwell";
    RelocationConfirmationSheet sheet(movingPlan(deep));
    sheet.show();
    EXPECT_EQ(sheet.width(), 400);
    EXPECT_EQ(sheet.heading(), "Move 12 items · " + ByteFigure::text(3'456'789'012));
    EXPECT_TRUE(sheet.explanation().startsWith("to ~/Archive of talks and lectures/"));
    EXPECT_TRUE(sheet.explanation().endsWith("/Skimwell. The originals are deleted only after the copy is verified."));
    auto* explanation = sheet.findChild<QLabel*>("explanation");
    ASSERT_TRUE(explanation);
    // heightForWidth gives the height that the wrapped text needs at this width; a lower label
    // would cut off lines.
    EXPECT_GE(explanation->height(), explanation->heightForWidth(explanation->width()));
    saveScreenshot(sheet, "RelocationConfirmation-long-path");
}

TEST(RelocationConfirmationSheetTest, ReturnConfirmsAndEscapeCancels)
{
    // Each key gets a fresh sheet, because the first key already ends the dialog.
    for (const auto& [key, result] : {std::pair{Qt::Key_Return, QDialog::Accepted}, {Qt::Key_Escape, QDialog::Rejected}}) {
        RelocationConfirmationSheet sheet(RelocationPlan{QUrl::fromLocalFile("/media/usb/Skimwell"), 1, 10, true});
        EXPECT_EQ(sheet.confirmButton()->text(), "Use That Library");
        EXPECT_EQ(sheet.cancelButton()->text(), "Cancel");
        sheet.show();
        QSignalSpy finished(&sheet, &QDialog::finished);
        QTest::keyClick(&sheet, key);
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished[0][0].toInt(), result);
    }
}

TEST(RelocationProgressSheetTest, ClosesOnlyWhenTheMoveEnds)
{
    RelocationProgressSheet sheet;
    sheet.show();
    sheet.setProgress(0.25);
    // Compared with a quarter of the maximum, so the test does not depend on the bar's range.
    EXPECT_EQ(sheet.progressBar()->value(), sheet.progressBar()->maximum() / 4);
    // The spy is in place before Escape and close(), so the single count below also shows that
    // neither of them asked to cancel.
    QSignalSpy cancel(&sheet, &RelocationProgressSheet::cancelRequested);
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.close());
    EXPECT_TRUE(sheet.isVisible());
    saveScreenshot(sheet, "RelocationProgressSheet-quarter");
    sheet.cancelButton()->click();
    EXPECT_EQ(cancel.count(), 1);
    EXPECT_TRUE(sheet.isVisible()) << "cancelling asks the move to stop; the move closes the sheet";
    sheet.finish();
    EXPECT_FALSE(sheet.isVisible());
}

} // namespace
