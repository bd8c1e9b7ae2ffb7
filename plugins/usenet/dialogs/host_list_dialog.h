// The "Host list" dialog: the stored news servers (host_list.h) shown without their passwords,
// and the fields a server key is composed from. Opened with the wizard's server key, which it
// adds to the list when no slot holds it; "OK" checks the fields and composes the key.
//
// GUI thread only.
#pragma once

#include <QString>
#include <string>

#include "plugins/dialogs/plugin_dialogs.h"
#include "plugins/usenet/host_list.h"

class QCheckBox;
class QLineEdit;
class QListWidget;

namespace usenet {

class HostListDialog : public plugin_ui::PluginDialog {
  public:
    // Named "CHostList"; `key` is the wizard's server key (its password clear or protected).
    HostListDialog(QWidget* parent, std::u16string_view key);

    // After "OK": the composed key, with the password as typed (clear).
    const std::u16string& key() const { return result_; }

    void accept() override;

  private:
    void Refill();
    void ShowSlot(int row);
    void DeleteSelected();

    std::u16string openedWith_;
    std::u16string result_;
    std::vector<HostSlot> slots_;
    QListWidget* list_;
    QLineEdit* host_;
    QLineEdit* port_;
    QCheckBox* ssl_;
    QLineEdit* user_;
    QLineEdit* password_;
};

// Runs the dialog over `parent`; true with the composed key in `key` after "OK".
bool RunHostList(QWidget* parent, std::u16string* key);

}  // namespace usenet
