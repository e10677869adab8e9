#pragma once

// What the desktop tests over a real store share: a home folder of their own (so no test
// touches the user's configuration), the English texts, a closed store, the desktop's windows
// and the work window once a test starts it.

#include "app/CVkWorkWnd.h"
#include "config/AppSettings.h"
#include "config/LangText.h"
#include "config/Profile.h"
#include "store/ItemStore.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TempDir.h"
#include "tests/support/Version5Writer.h"
#include "ui/DesktopUi.h"
#include "ui/panel/CVelkinDlg.h"

#include <QCoreApplication>
#include <QWidget>

#include <memory>
#include <string>

namespace velkin::testing {

class DesktopFixture {
protected:
    std::unique_ptr<TempDir> m_home;
    std::unique_ptr<DesktopUi> m_ui;
    std::unique_ptr<CVkWorkWnd> m_work;
    std::unique_ptr<QWidget> m_basket;

    ItemStore& Store() { return ItemStore::Instance(); }
    std::string Home(const std::string& name) { return m_home->File(name); }
    CVelkinDlg& Panel() { return *m_ui->mainPanel(); }

    static void HandlePosted() {
        for (int round = 0; round < 6; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    void SetUpDesktop() {
        m_home = std::make_unique<TempDir>();
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            qputenv(v, QByteArray::fromStdString(Home(v)));
        ResetSettings();
        WriteProfileString(profile::kConfig, profile::kUiText, VELKIN_LANG_DIR "/english.ini");
        InitLanguage();
        Store().SetKeyMaterial(TestKeyMaterial());
        Store().Open("", ""); // closed
        m_ui = std::make_unique<DesktopUi>();
        m_basket = std::make_unique<QWidget>();
    }

    void TearDownDesktop() {
        CancelPendingAnswers();
        m_work.reset();
        m_ui.reset();
        m_basket.reset();
        Store().Open("", "");
        m_home.reset();
    }
};

} // namespace velkin::testing
