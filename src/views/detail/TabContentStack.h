#pragma once

#include <QStackedWidget>

#include <optional>

/// The detail pane's tab area, and each tab's content: one page at a time,
/// named by a kind of `Content`. Every page shown is new, made by the owner,
/// which keeps it by its own type; the page it replaces is deleted later, as
/// it may be the sender of what changed the item (a retry click).
///
///   m_failure = m_stack->show(Content::failure, new FailureView(...));
template<typename Content>
class TabContentStack : public QStackedWidget
{
public:
    explicit TabContentStack(QWidget* parent = nullptr)
        : QStackedWidget(parent)
    {
    }

    /// The kind of the page shown; none before the first page.
    std::optional<Content> content() const { return m_content; }

    template<typename Page>
    Page* show(Content content, Page* page)
    {
        QWidget* previous = currentWidget();
        addWidget(page);
        setCurrentWidget(page);
        m_content = content;
        if (previous) {
            removeWidget(previous);
            previous->hide();
            previous->deleteLater();
        }
        return page;
    }

private:
    std::optional<Content> m_content;
};
