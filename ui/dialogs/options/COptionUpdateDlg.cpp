/*
 * Shows three update policies as radio buttons, where a button's index is the policy number
 * itself. The constructor also reads the updater's state once, to show or hide a notice that an
 * update is ready.
 */
#include "ui/dialogs/options/COptionUpdateDlg.h"

#include "config/LangText.h"
#include "config/Profile.h"

#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace velkin {
namespace {

QString Panel(int number) {
    return QString::fromStdString(LoadLangText(number, lang::kPanel));
}

} // namespace

COptionUpdateDlg::COptionUpdateDlg(const OptionValues& values, QWidget* parent) : CVkInsideDlg(parent) {
    auto* layout = new QVBoxLayout(this);
    for (int policy = 0; policy < 3; ++policy) {
        m_policy[policy] = new QRadioButton(Panel(561 + policy), this);
        m_policy[policy]->setObjectName(QStringLiteral("policy%1").arg(policy));
        layout->addWidget(m_policy[policy]);
    }
    // A stored policy outside 0 to 2 falls back to 0, so 5 selects the first button instead of
    // indexing past the array.
    m_policy[values.updatePolicy >= 0 && values.updatePolicy <= 2 ? values.updatePolicy : 0]->setChecked(true);
    // The updater keeps its state beside the profile; "update" means a new program is ready.
    auto* ready = new QLabel(Panel(564), this);
    ready->setObjectName(QStringLiteral("updateReady"));
    ready->setWordWrap(true);
    ready->setVisible(GetUpdaterValue("load_cn").value_or("") == "update");
    layout->addSpacing(12);
    layout->addWidget(ready);
    layout->addStretch();
}

QString COptionUpdateDlg::Title() const {
    return Panel(560);
}

void COptionUpdateDlg::OnOK(OptionValues& values) {
    // Radio buttons under one parent exclude each other, so at most one index is written.
    for (int policy = 0; policy < 3; ++policy)
        if (m_policy[policy]->isChecked())
            values.updatePolicy = policy;
}

} // namespace velkin
