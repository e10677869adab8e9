/*
 * Turns message numbers into texts and hands them to one process-wide presenter; installing an
 * empty function turns the display off again.
 */
#include "config/LangMessage.h"

#include "config/LangText.h"

namespace velkin {
namespace {

// Built at first use, so it can be set even during static initialization.
LangMessagePresenter& Presenter() {
    static LangMessagePresenter presenter;
    return presenter;
}

} // namespace

void SetLangMessagePresenter(LangMessagePresenter presenter) {
    Presenter() = std::move(presenter);
}

std::string LangMessageText(int number) {
    return LoadLangText(number, lang::kMessage);
}

void ShowLangMessage(void* owner, int number) {
    if (Presenter())
        Presenter()(owner, LangMessageText(number));
}

} // namespace velkin
