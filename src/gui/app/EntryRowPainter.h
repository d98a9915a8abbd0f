#pragma once

#include <QStyledItemDelegate>

namespace keyfort {

// Draws the rows of the entry list: the kind icon, the name, and on the selected
// row the edit (wrench) and GO buttons at the right edge. What it draws comes
// from the rows' roles (kind, armed) and the hover state the list sets.
class EntryRowPainter : public QStyledItemDelegate
{
public:
    // Geometry of the two buttons, measured from the list's right edge.
    static constexpr int EditLeft = 36, EditRight = 21, GoLeft = 18, GoRight = 3;
    static constexpr int RowHeight = 16;

    explicit EntryRowPainter(QObject* parent);

    // Whether the mouse is over the selected row's edit or GO button; true when
    // that changed (the row is then to be repainted).
    bool SetHover(bool overEdit, bool overGo);
    bool HoverEdit() const { return m_hoverEdit; }
    bool HoverGo() const { return m_hoverGo; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Kind icons (13 x 13): 0 web, 1 program, 2 web armed, 3 program armed.
    static void DrawKindIcon(QPainter* painter, QPoint at, int index);
    // Row buttons (15 x 13): 0 GO, 1 GO lightened, 2 wrench, 3 wrench lightened.
    static void DrawRowButton(QPainter* painter, QPoint at, int index);

private:
    bool m_hoverEdit = false;
    bool m_hoverGo = false;
};

} // namespace keyfort
