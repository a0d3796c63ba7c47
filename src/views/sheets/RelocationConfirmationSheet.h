#pragma once

#include "library/folder/RelocationPlan.h"

#include <QDialog>

class QLabel;
class QPushButton;

/// Asks before the library folder changes: either switching to the library
/// already in the chosen folder, or moving the current library there with
/// its item count and size. Return confirms, Escape cancels; either way the
/// sheet closes.
class RelocationConfirmationSheet : public QDialog
{
    Q_OBJECT
public:
    explicit RelocationConfirmationSheet(RelocationPlan plan, QWidget* parent = nullptr);

    const RelocationPlan& plan() const { return m_plan; }
    QString heading() const;
    QString explanation() const;
    QPushButton* cancelButton() const { return m_cancel; }
    /// "Use That Library" or "Move".
    QPushButton* confirmButton() const { return m_confirm; }

    /// The destination as the sheet shows it, the home folder written as "~".
    static QString displayedPath(const QUrl& folder);

private:
    RelocationPlan m_plan;
    QLabel* m_heading;
    QLabel* m_explanation;
    QPushButton* m_cancel;
    QPushButton* m_confirm;
};
