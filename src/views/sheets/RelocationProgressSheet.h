#pragma once

#include <QDialog>

class QProgressBar;
class QPushButton;

/// Shows how far a move of the library has got. It cannot be dismissed:
/// Escape and the window's close button do nothing; it closes only through
/// `finish()`, when the move has ended. "Cancel" asks for the move to stop.
class RelocationProgressSheet : public QDialog
{
    Q_OBJECT
public:
    explicit RelocationProgressSheet(QWidget* parent = nullptr);

    /// The copied fraction, 0 to 1.
    void setProgress(double fraction);
    /// Closes the sheet; the only way it closes.
    void finish();

    QProgressBar* progressBar() const { return m_bar; }
    QPushButton* cancelButton() const { return m_cancel; }

    void reject() override;

signals:
    void cancelRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QProgressBar* m_bar;
    QPushButton* m_cancel;
    bool m_finishing = false;
};
