#include "views/onboarding/WelcomeView.h"

#include "library/VideoLibrary.h"
#include "views/widgets/TypeScale.h"
#include "views/window/AddMediaPopover.h"
#include "views/widgets/PopoverPresenter.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

WelcomeView::WelcomeView(VideoLibrary& library, QWidget* parent)
    : QWidget(parent)
    , m_library(library)
    , m_addMedia(new QPushButton(QStringLiteral("Add Media"), this))
    , m_presenter(new PopoverPresenter(m_addMedia, [&library] { return addMediaPopoverContent(library); }, this))
{
    setObjectName(QStringLiteral("welcomeView"));
    auto* title = new QLabel(QStringLiteral("Skimwell"), this);
    title->setFont(TypeScale::title(TypeScale::TitleSize::welcome));
    title->setAlignment(Qt::AlignCenter);
    m_addMedia->setObjectName(QStringLiteral("addMediaButton"));

    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    layout->addWidget(m_addMedia, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    connect(m_addMedia, &QPushButton::clicked, this, [this] { m_library.setAddPopoverPresented(true); });
    m_presenter->bind(
        &m_library, &VideoLibrary::isAddPopoverPresentedChanged, [this] { return m_library.isAddPopoverPresented(); },
        [this] { m_library.setAddPopoverPresented(false); });
}
