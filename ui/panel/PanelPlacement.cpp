/*
 * Moves the panel's rectangle between the stored settings and the window, with one shared position
 * and height but a separate width for simple and full view. Restoring tries the remembered
 * rectangle first and falls back to a centred one. Both functions need the view mode the panel is
 * really in, or the wrong width is read or overwritten.
 */
#include "ui/panel/PanelPlacement.h"

#include "config/AppSettings.h"

namespace velkin {
namespace {

bool OnAnyScreen(const QPoint& p, const QList<QRect>& screens) {
    for (const QRect& s : screens)
        if (s.contains(p))
            return true;
    return false;
}

} // namespace

RestoredPlacement RestorePlacement(const AppSettings& settings, bool simpleView, const QList<QRect>& screens,
                                   const QRect& primary, const QSize& current) {
    RestoredPlacement placement;
    // The rectangle stays null on this path, so callers must test `maximized` before using it.
    if (settings.bPanelMaximized) {
        placement.maximized = true;
        return placement;
    }
    const int width = simpleView ? settings.nPanelWidthSimple : settings.nPanelWidthFull;
    const QRect remembered(settings.nPanelLeft, settings.nPanelTop, width, settings.nPanelHeight);
    QRect desktop;
    for (const QRect& s : screens)
        desktop = desktop.united(s);
    // `desktop` is the bounding box of the screens: two of 1920x1080 side by side accept a width
    // of 2500. That box may hold gaps no screen covers, hence the separate corner test.
    const bool fits = width > 0 && settings.nPanelHeight > 0 && remembered.width() <= desktop.width() &&
                      remembered.height() <= desktop.height();
    const bool cornerOnScreen =
        OnAnyScreen(remembered.topLeft(), screens) || OnAnyScreen(remembered.topRight(), screens) ||
        OnAnyScreen(remembered.bottomLeft(), screens) || OnAnyScreen(remembered.bottomRight(), screens);
    if (fits && cornerOnScreen) {
        placement.rect = remembered;
        return placement;
    }
    // The fallback sits on one screen, so the remembered size must now fit `primary` alone.
    const QSize size = width > 0 && settings.nPanelHeight > 0 && remembered.width() <= primary.width() &&
                               remembered.height() <= primary.height()
                           ? remembered.size()
                           : current;
    placement.rect = QRect(QPoint(0, 0), size);
    placement.rect.moveCenter(primary.center());
    placement.centred = true;
    return placement;
}

void SavePlacementTo(AppSettings& settings, bool simpleView, const QRect& frame, bool maximized) {
    settings.bPanelMaximized = maximized ? 1 : 0;
    if (maximized)
        return;
    settings.nPanelLeft = frame.x();
    settings.nPanelTop = frame.y();
    settings.nPanelHeight = frame.height();
    (simpleView ? settings.nPanelWidthSimple : settings.nPanelWidthFull) = frame.width();
}

} // namespace velkin
