#pragma once

#include <QProxyStyle>

/// The application's style with the tool-tip delay the application asks for:
/// 500 ms before a tool tip shows. A default of the running process only;
/// nothing is stored.
class ToolTipDelayStyle : public QProxyStyle
{
    Q_OBJECT
public:
    static constexpr int toolTipDelayMs = 500;

    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};
