#pragma once

#include "ui/tree/ItemLabels.h"

#include <QIcon>
#include <QPixmap>

namespace velkin {

// A picture of the item image list with an overlay picture drawn over it (0: none), made once
// and kept.
QIcon ItemIcon(int image, int overlay);

} // namespace velkin
