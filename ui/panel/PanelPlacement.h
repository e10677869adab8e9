#pragma once

#include <QList>
#include <QRect>
#include <QSize>

namespace velkin {

struct AppSettings;

// Where the panel goes when its placement is restored: the remembered rectangle of the view
// mode (full or simple) when it fits the desktop and a corner of it is on a screen; otherwise
// a rectangle of `current` size (or the remembered size) centred on `primary`. `centred` says
// which; the settings are then to take the new place.
struct RestoredPlacement {
    QRect rect;
    bool centred = false;
    bool maximized = false;
};
RestoredPlacement RestorePlacement(const AppSettings& settings, bool simpleView, const QList<QRect>& screens,
                                   const QRect& primary, const QSize& current);

// The remembered rectangle written back: position, height and the width of the mode. A
// maximized panel keeps the rectangle it had.
void SavePlacementTo(AppSettings& settings, bool simpleView, const QRect& frame, bool maximized);

} // namespace velkin
