/*
 * Draws a combo box whose closed face shows the current name elided in the middle to fit the edit
 * field, while the tool tip carries the name in full and the popup is widened to the longest item.
 * A connection made in the constructor updates the tool tip on every index change.
 */
#include "app/FormatBox.h"

#include <QAbstractItemView>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

CFormatBox::CFormatBox(QWidget* parent) : QComboBox(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, &CFormatBox::UpdateToolTip);
    // Called once directly, so the tool tip is set before any index change.
    UpdateToolTip();
}

void CFormatBox::UpdateToolTip()
{
    const QString name = currentText().trimmed();
    setToolTip(name.isEmpty() ? QStringLiteral("Output format") : QStringLiteral("Output format: ") + name);
}

QRect CFormatBox::TextRect() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
}

QString CFormatBox::ShownText() const
{
    return fontMetrics().elidedText(currentText(), Qt::ElideMiddle, TextRect().width());
}

void CFormatBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // The style first draws the frame and arrow without a label. The label is then drawn on top
    // with the elided text in place of the full one.
    option.currentText = ShownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void CFormatBox::showPopup()
{
    // The list shows every name whole, however narrow the box is.
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, view()->fontMetrics().horizontalAdvance(itemText(i)));
    const int margins = 2 * view()->frameWidth() + 24 + view()->verticalScrollBar()->sizeHint().width();
    view()->setMinimumWidth(std::max(220, widest + margins));
    QComboBox::showPopup();
}
