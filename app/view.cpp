// Placeholder view; the real one replaces this file.
#include "app/view.h"

#include <QPainter>

CVoskView::CVoskView(QWidget* parent) : QWidget(parent) {}
CVoskView::~CVoskView() = default;
void CVoskView::OnInitialUpdate() {}
void CVoskView::OnDraw(QPainter& painter, const QRect& area) { painter.fillRect(area, Qt::black); }
bool CVoskView::hasCommandHandler(int) const { return false; }
bool CVoskView::onCommand(int) { return false; }
void CVoskView::onUpdateCommand(int, CommandUi&) {}
void CVoskView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    OnDraw(p, rect());
}
