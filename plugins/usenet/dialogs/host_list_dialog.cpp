#include "plugins/usenet/dialogs/host_list_dialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScroller>
#include <QVBoxLayout>
#include <functional>

#include "plugins/usenet/server_key.h"
#include "reader/ui/assets/finger.h"

namespace usenet {

namespace {

using plugin_ui::Text;
using plugin_ui::Wide;

constexpr char16_t kHelpLink[] = u"file:TransportUsenet.htm#server";

QLineEdit* NewEdit(QWidget* parent, int id, int scale) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    edit->setMinimumHeight(ui::kFingerRowPixels * scale);
    return edit;
}

}  // namespace

HostListDialog::HostListDialog(QWidget* parent, std::u16string_view key)
    : PluginDialog(parent, QStringLiteral("CHostList"), QStringLiteral("Host list")),
      openedWith_(key) {
    const int s = scale();
    const int row = ui::kFingerRowPixels * s;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4 * s, 4 * s, 4 * s, 4 * s);
    layout->setSpacing(3 * s);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("1020"));
    list_->setUniformItemSizes(true);
    list_->setMinimumHeight(2 * row);
    list_->setTextElideMode(Qt::ElideMiddle);
    QScroller::grabGesture(list_->viewport(), QScroller::TouchGesture);
    layout->addWidget(list_, 1);

    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(3 * s);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    host_ = NewEdit(this, 1022, s);
    form->addRow(QStringLiteral("Host"), host_);
    port_ = NewEdit(this, 1023, s);
    port_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), port_));
    port_->setInputMethodHints(Qt::ImhDigitsOnly);
    ssl_ = new ui::RowCheckBox(QStringLiteral("Encrypted (SSL)"), this);
    ssl_->setObjectName(QStringLiteral("1009"));
    ssl_->setMinimumHeight(row);
    ui::ScaleIndicator(ssl_, s);
    auto* portRow = new QHBoxLayout;
    portRow->setSpacing(3 * s);
    portRow->addWidget(port_, 2);
    portRow->addWidget(ssl_, 3);
    form->addRow(QStringLiteral("Port"), portRow);
    layout->addLayout(form);

    auto* auth = new QGroupBox(QStringLiteral("Authentification"), this);
    auto* authForm = new QFormLayout(auth);
    authForm->setContentsMargins(3 * s, 3 * s, 3 * s, 3 * s);
    authForm->setSpacing(3 * s);
    authForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    user_ = NewEdit(auth, 1004, s);
    password_ = NewEdit(auth, 1005, s);
    password_->setEchoMode(QLineEdit::Password);
    password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                   Qt::ImhNoPredictiveText);
    authForm->addRow(QStringLiteral("User"), user_);
    authForm->addRow(QStringLiteral("Password"), password_);
    layout->addWidget(auth);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2 * s);
    // The row of buttons: text, control number and what a tap does.
    const struct {
        const char* text;
        int id;
        std::function<void()> tapped;
    } bottomRow[] = {
        {"OK", 1, [this] { accept(); }},
        {"Delete", 1027, [this] { DeleteSelected(); }},
        {"Cancel", 2, [this] { reject(); }},
        {"Help", 1026, [this] { plugin_ui::OpenHelp(this, Text(kHelpLink)); }},
    };
    for (const auto& entry : bottomRow) {
        auto* button = new QPushButton(QString::fromLatin1(entry.text), this);
        button->setObjectName(QString::number(entry.id));
        button->setAutoDefault(false);
        button->setDefault(entry.id == 1);
        button->setMinimumHeight(row);
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        buttons->addWidget(button);
        connect(button, &QPushButton::clicked, this, entry.tapped);
    }
    layout->addLayout(buttons);

    connect(ssl_, &QCheckBox::clicked, this,
            [this](bool ticked) { port_->setText(Text(PortAfterSslChange(ticked))); });
    connect(list_, &QListWidget::currentRowChanged, this, [this](int r) { ShowSlot(r); });

    if (!openedWith_.empty()) {
        std::string ignored;  // a key that cannot be protected is shown but not kept
        RememberHostKey(openedWith_, &ignored);
    }
    Refill();
}

void HostListDialog::Refill() {
    slots_ = ReadHostList();
    // This is a slot number, compared with HostSlot::slot below, not a row. With slots 1, 3 and 4
    // read and 3 wanted, row 1 is selected; with no match row 0 stays selected.
    const int wanted = openedWith_.empty() ? 0 : FindHostKey(openedWith_);
    int selected = 0;
    // Clearing, adding and selecting would each be able to emit currentRowChanged and run ShowSlot
    // halfway through the rebuild. The signals are held back and ShowSlot is called once at the
    // end instead, with -1 for an empty list, which clears the fields.
    const QSignalBlocker quiet(list_);
    list_->clear();
    const int row = ui::kFingerRowPixels * scale();
    for (size_t i = 0; i < slots_.size(); ++i) {
        auto* item = new QListWidgetItem(Text(ServerKeyForDisplay(slots_[i].key)), list_);
        item->setSizeHint(QSize(0, row));
        if (slots_[i].slot == wanted)
            selected = static_cast<int>(i);
    }
    if (!slots_.empty())
        list_->setCurrentRow(selected);
    ShowSlot(slots_.empty() ? -1 : selected);
}

// Loads the fields from one slot. A row outside slots_ empties them, a URL key goes whole into the
// host field, and other keys are split into their parts.
void HostListDialog::ShowSlot(int row) {
    if (row < 0 || row >= static_cast<int>(slots_.size())) {
        for (QLineEdit* edit : {host_, port_, user_, password_})
            edit->clear();
        ssl_->setChecked(false);
        return;
    }
    const std::u16string& stored = slots_[static_cast<size_t>(row)].key;
    if (IsUrlKey(stored)) {
        host_->setText(Text(stored));
        port_->setText(QStringLiteral("0"));
        ssl_->setChecked(false);
        user_->clear();
        password_->clear();
        return;
    }
    // The password field holds the clear password (it masks it); one that cannot be opened on
    // this device is left empty rather than shown protected.
    std::u16string clear;
    std::string ignored;
    // When the key cannot be opened, the stored text is parsed instead, so that host, port, SSL
    // and user still appear.
    const bool opened = UnprotectServerKey(stored, &clear, &ignored);
    const ServerAddress address = ParseServerKey(opened ? clear : stored);
    host_->setText(Text(address.host));
    // A key without a port parses as 0 and is shown with the default port.
    port_->setText(QString::number(address.port == 0 ? kDefaultNntpPort : address.port));
    ssl_->setChecked(address.ssl);
    user_->setText(Text(address.user));
    password_->setText(opened ? Text(address.password) : QString());
}

void HostListDialog::DeleteSelected() {
    const int row = list_->currentRow();
    if (row < 0 || row >= static_cast<int>(slots_.size()))
        return;
    if (!plugin_ui::Ask(this, QStringLiteral("Are you sure to delete current record?"),
                        QStringLiteral("Delete"), plugin_ui::Icon::kQuestion))
        return;
    // Takes effect at once, so "Cancel" does not bring the record back. Refill then shortens
    // slots_ and the rows together; the opened key is not added again, as only the constructor
    // does that.
    DeleteHostKey(slots_[static_cast<size_t>(row)].key);
    Refill();
}

// Keeps the dialog open until the fields pass the check. Host and port are trimmed, while user and
// password are taken exactly as typed, spaces included.
void HostListDialog::accept() {
    ServerFields fields;
    fields.host = Wide(host_->text().trimmed());
    fields.port = Wide(port_->text().trimmed());
    fields.ssl = ssl_->isChecked();
    fields.user = Wide(user_->text());
    fields.password = Wide(password_->text());
    ServerAddress address;
    const std::u16string why = CheckServerFields(fields, &address);
    if (!why.empty()) {
        // Picks the field to focus from the first word of the message: rfind with position 0 is a
        // "starts with" test. A message beginning "Port" leads to port_, and one with none of the
        // three words to host_, so rewording the messages of CheckServerFields changes the focus.
        QLineEdit* field = why.rfind(u"User", 0) == 0       ? user_
                           : why.rfind(u"Password", 0) == 0 ? password_
                           : why.rfind(u"Port", 0) == 0     ? port_
                                                            : host_;
        plugin_ui::Inform(this, Text(why), QStringLiteral("Host list"),
                          plugin_ui::Icon::kExclamation);
        field->setFocus();
        field->selectAll();
        return;
    }
    // A URL typed as the host is the whole key, so the port, user and password fields are left out
    // of it.
    result_ = IsUrlKey(address.host) ? address.host : ComposeServerKey(address);
    QDialog::accept();
}

// `key` is both input and output; after "Cancel" it is left untouched.
bool RunHostList(QWidget* parent, std::u16string* key) {
    HostListDialog dialog(parent, *key);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *key = dialog.key();
    return true;
}

}  // namespace usenet
