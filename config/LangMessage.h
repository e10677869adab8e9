#pragma once

#include <functional>
#include <string>

namespace velkin {

// The message boxes of the language table: text MESSAGE n, the exclamation icon, one OK button
// and the platform's default caption. This layer has no windows; the desktop program installs
// the presenter that shows the box (modal, owned by `owner`, or by no window when it is null)
// and returns when the user closes it.
using LangMessagePresenter = std::function<void(void* owner, const std::string& text)>;

void SetLangMessagePresenter(LangMessagePresenter presenter);

// The text the box of message `number` shows.
std::string LangMessageText(int number);

// Shows message `number` through the presenter; without one nothing is shown.
void ShowLangMessage(void* owner, int number);

} // namespace velkin
