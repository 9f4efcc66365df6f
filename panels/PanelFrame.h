#pragma once

#include <QRect>

class QPainter;

// The frame both option panels paint under their controls: white body, blue-grey border, a
// grey gradient header band ScaleY(18) pixels tall and a light line under it.
void DrawPanelFrame(QPainter& painter, const QRect& client);

// The header band of DrawPanelFrame within the client rectangle.
QRect PanelHeaderRect(const QRect& client);
