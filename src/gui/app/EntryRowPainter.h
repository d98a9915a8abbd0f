#pragma once

#include <QStyledItemDelegate>

namespace keyfort {

class TKeyfortForm;

// Draws the rows of the entry list: the kind icon, the name, and on the selected
// row the edit (wrench) and GO buttons at the right edge.
class EntryRowPainter : public QStyledItemDelegate
{
public:
    // Geometry of the two buttons, measured from the list's right edge.
    static constexpr int EditLeft = 36, EditRight = 21, GoLeft = 18, GoRight = 3;
    static constexpr int RowHeight = 16;

    EntryRowPainter(TKeyfortForm* form, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Kind icons (13 x 13): 0 web, 1 program, 2 web armed, 3 program armed.
    static void DrawKindIcon(QPainter* painter, QPoint at, int index);
    // Row buttons (15 x 13): 0 GO, 1 GO lightened, 2 wrench, 3 wrench lightened.
    static void DrawRowButton(QPainter* painter, QPoint at, int index);

private:
    TKeyfortForm* m_form;
};

} // namespace keyfort
