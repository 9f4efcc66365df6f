#pragma once

#include <QIcon>
#include <QPixmap>

// The program's own icons by resource number (128 and 141 to 145), drawn from vector images so
// they stay sharp at every size the window asks for.
namespace IconResources {

// The image at size × size device-independent pixels for the given device pixel ratio; a null
// pixmap for a number that has no icon.
QPixmap Pixmap(int id, int size, qreal devicePixelRatio = 1.0);
// An icon that renders the image afresh for each requested size; null for an unknown number.
QIcon Icon(int id);
bool Has(int id);

} // namespace IconResources
