/*
 * Draws each row of the entry list itself: a background, the shown text cut to fit, a diamond icon
 * for the entry's kind, and on the selected row an Edit and a GO button at fixed offsets from the
 * list's right edge. The buttons' hover state is set from outside through SetHover and only read
 * while painting, so the list must repaint the row after a change.
 */
#include "gui/app/EntryRowPainter.h"

#include "gui/app/SessionListModel.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

namespace keyfort {

EntryRowPainter::EntryRowPainter(QObject* parent) : QStyledItemDelegate(parent) {}

bool EntryRowPainter::SetHover(bool overEdit, bool overGo)
{
    // False when nothing changed, which lets the caller skip the repaint.
    if (overEdit == m_hoverEdit && overGo == m_hoverGo)
        return false;
    m_hoverEdit = overEdit;
    m_hoverGo = overGo;
    return true;
}

QSize EntryRowPainter::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // Rows are at least RowHeight tall and grow with a larger font: a font 20 pixels high gives
    // 22.
    return QSize(option.rect.width(), qMax(RowHeight, option.fontMetrics.height() + 2));
}

void EntryRowPainter::DrawKindIcon(QPainter* painter, QPoint at, int index)
{
    static const QColor fills[] = {QColor(150, 200, 255), QColor(255, 200, 140), QColor(0, 70, 220),
                                   QColor(220, 30, 30)};
    static const QColor edges[] = {QColor(70, 130, 200), QColor(210, 140, 60), QColor(0, 40, 150),
                                   QColor(150, 0, 0)};
    // Index 0 is a web entry, 1 any other kind, and 2 and 3 their armed forms as paint chooses
    // them; anything outside is clamped into 0..3.
    const int i = qBound(0, index, 3);
    QPainterPath diamond;
    // The half-pixel coordinates put the antialiased outline on pixel centres; the diamond spans
    // 13 by 13 pixels from at.
    diamond.moveTo(at.x() + 6.5, at.y() + 0.5);
    diamond.lineTo(at.x() + 12.5, at.y() + 6.5);
    diamond.lineTo(at.x() + 6.5, at.y() + 12.5);
    diamond.lineTo(at.x() + 0.5, at.y() + 6.5);
    diamond.closeSubpath();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(edges[i]);
    painter->setBrush(fills[i]);
    painter->drawPath(diamond);
    painter->restore();
}

void EntryRowPainter::DrawRowButton(QPainter* painter, QPoint at, int index)
{
    // Indexes 0 and 1 draw GO and 2 and 3 the wrench; odd indexes use the light face that paint
    // picks for hover or a disabled list.
    const bool go = index < 2;
    const bool light = index % 2 == 1;
    const QRect box(at, QSize(15, 13));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor face = go ? (light ? QColor(120, 215, 120) : QColor(30, 150, 40))
                           : (light ? QColor(235, 235, 235) : QColor(200, 200, 200));
    painter->setPen(go ? QColor(20, 100, 30) : QColor(120, 120, 120));
    painter->setBrush(face);
    painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    if (go) {
        QFont font = painter->font();
        font.setPixelSize(8);
        font.setBold(true);
        painter->setFont(font);
        painter->setPen(Qt::white);
        painter->drawText(box, Qt::AlignCenter, QStringLiteral("GO"));
    } else {
        // A small wrench: a handle with an open jaw at its top.
        QPen pen(light ? QColor(110, 110, 110) : QColor(60, 60, 60), 2);
        pen.setCapStyle(Qt::RoundCap);
        painter->setPen(pen);
        painter->drawLine(QPointF(at.x() + 4.5, at.y() + 10.5), QPointF(at.x() + 9.5, at.y() + 5.5));
        painter->setBrush(Qt::NoBrush);
        // Qt arc angles are in sixteenths of a degree: the jaw starts at 200 degrees and sweeps
        // 270.
        painter->drawArc(QRectF(at.x() + 8, at.y() + 1.5, 5, 5), 200 * 16, 270 * 16);
    }
    painter->restore();
}

void EntryRowPainter::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const
{
    const auto* list = qobject_cast<const QAbstractItemView*>(option.widget);
    const bool enabled = list ? list->isEnabled() : true;
    const bool selected = option.state & QStyle::State_Selected;
    const QRect rect = option.rect;
    const QColor background = list ? list->palette().color(QPalette::Base) : QColor(Qt::white);

    painter->save();
    painter->setPen(selected ? QColor(138, 186, 212) : background);
    painter->setBrush(selected ? QColor(166, 202, 240) : background);
    // Shrunk by one pixel so the pen's outline stays inside the row's rectangle.
    painter->drawRect(rect.adjusted(0, 0, -1, -1));

    const QString text = index.data(Qt::DisplayRole).toString();
    // A row without text gets only its background, with no icon or buttons.
    if (text.isEmpty()) {
        painter->restore();
        return;
    }
    painter->setPen(enabled ? QColor(Qt::black) : QColor(128, 128, 128));
    painter->setFont(option.font);
    const int w = list ? list->viewport()->width() : rect.width();
    // On the selected row the text stops 2 pixels before the Edit button so the two never overlap;
    // on other rows it runs to the row's right edge.
    const int textRight = selected ? w - EditLeft - 2 : rect.right();
    // Text starts 13 pixels in, past the icon, and is elided to the same width it is drawn in.
    painter->drawText(QRect(rect.left() + 13, rect.top(), textRight - rect.left() - 13, rect.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(text, Qt::ElideRight, textRight - rect.left() - 13));

    const auto kind = SessionListModel::Kind(index.data(SessionListModel::KindRole).toInt());
    // Centres the 13-pixel-tall icons and buttons: a 17-pixel row puts them 2 pixels below its
    // top.
    const int top = rect.top() + (rect.height() - 13) / 2;
    if (kind != SessionListModel::Kind::None) {
        int icon = kind == SessionListModel::Kind::Web ? 0 : 1;
        // The armed forms show only on the selected row.
        if (selected && index.data(SessionListModel::ArmedRole).toBool())
            icon += 2;
        DrawKindIcon(painter, QPoint(rect.left() - 1 + 1, top), icon);
    }
    if (selected) {
        // The buttons are placed from the viewport's width as RowButtonAt measures them; a
        // disabled list draws both in their light face, as on hover.
        DrawRowButton(painter, QPoint(rect.left() + w - EditLeft, top), m_hoverEdit || !enabled ? 3 : 2);
        DrawRowButton(painter, QPoint(rect.left() + w - GoLeft, top), m_hoverGo || !enabled ? 1 : 0);
    }
    painter->restore();
}

} // namespace keyfort
