/*
 * Answers the tool-tip wake-up hint with a fixed delay and forwards other hints to the underlying
 * style.
 */
#include "app/ToolTipDelayStyle.h"

int ToolTipDelayStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                 QStyleHintReturn* returnData) const
{
    if (hint == QStyle::SH_ToolTip_WakeUpDelay)
        return toolTipDelayMs;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
