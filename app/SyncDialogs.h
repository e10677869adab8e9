#pragma once

#include "sync/protocol/Records.h"

#include <optional>
#include <string>
#include <vector>

namespace velkin {

// Who signs in: an account (login type 0, an e-mail address and its password) or a QQ
// account (login type 1, the access token QQ Connect gave for it, no account name).
struct SyncSignIn {
    std::string account;
    std::string password;
    int loginType = 0;
    bool operator==(const SyncSignIn&) const = default;
};

// The notebook a run is to use: 1 an existing one by its identifier, 2 a new one by its title.
struct NotebookChoice {
    int action = 0;
    std::string choice;
};

// The windows of a sync that the desktop supplies: the sign-in dialog, the notebook list and
// the panel's sync button. All calls on the user-interface thread.
class SyncDialogs {
public:
    virtual ~SyncDialogs() = default;
    // The sign-in dialog, filled with `shown`; nothing when cancelled. Its OK also stores the
    // setting that asks for the sign-in on every sync.
    virtual std::optional<SyncSignIn> AskSignIn(const SyncSignIn& shown) = 0;
    // The account's notebooks; nothing when the user cancels.
    virtual std::optional<NotebookChoice> ChooseNotebook(const std::vector<sync::NotebookEntry>& notebooks) = 0;
    // The sync button's turning picture.
    virtual void SetPanelSyncAnimation(bool running) = 0;
};

} // namespace velkin
