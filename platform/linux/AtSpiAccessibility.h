#pragma once

#include "platform/Accessibility.h"

#include <chrono>

namespace velkin {

// Accessibility trees through AT-SPI 2 (libatspi). A window is matched to its program's
// accessible application by the window's process id, and to that application's frame by its
// place on the screen and its active state, or failing that by a guess from its title
// (ChooseFrame). libatspi is set up at the first use; it keeps one connection to the
// accessibility bus for the life of the process.
class AtSpiAccessibility : public Accessibility {
public:
    struct Limits {
        std::chrono::milliseconds perCall{800};
        std::chrono::milliseconds perWindow{3000};
    };

    // `windows` gives the process id, title, place and activity of a window; it must outlive
    // this object.
    explicit AtSpiAccessibility(WindowSystem& windows);
    AtSpiAccessibility(WindowSystem& windows, Limits limits);

    bool Available() override;
    bool ExposesWebDocuments() const override { return true; }
    bool SwitchOn() override;
    WindowFrame FrameOfWindow(WindowId window) override;
    std::chrono::microseconds TimeInQueries() const override;

private:
    bool Initialise();

    WindowSystem& windows_;
    Limits limits_;
    enum class Setup { NotTried, Ready, Failed } setup_ = Setup::NotTried;
};

} // namespace velkin
