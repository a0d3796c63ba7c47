#pragma once

#include <QDialog>

class QLabel;

/// "About Skimwell": the application's icon, name, version and what it does,
/// in a window wide enough for its own title on any window manager's title
/// bar, closed by its one button or Escape.
class AboutBox : public QDialog
{
    Q_OBJECT
public:
    static constexpr int minimumWidth = 360;

    explicit AboutBox(QWidget* parent = nullptr);

    QLabel* nameLabel() const { return m_name; }
    QLabel* versionLabel() const { return m_version; }

private:
    QLabel* m_name;
    QLabel* m_version;
};
