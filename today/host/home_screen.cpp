#include "today/host/home_screen.h"

#include <dlfcn.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDate>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <cstdio>

#include "platform/codepage.h"

namespace today {
namespace {

constexpr int kWatchMs = 1000;    // settings-changed value
constexpr int kRefreshMs = 2000;  // the items' refresh question
constexpr int kMargin = 4;        // pixels at scale 1
constexpr int kDateFontPixels = 13;
constexpr int kTapAndHoldMs = 600;

// The parent of one item: answers the item's question for the text colour from the home
// screen's palette.
class ItemSlot : public QWidget {
  public:
    explicit ItemSlot(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The slot takes no room until its item answers a refresh query with a height;
        // AskForRefresh then sets it.
        setFixedHeight(0);
        new QVBoxLayout(this);
        layout()->setContentsMargins(0, 0, 0, 0);
    }

  protected:
    // The item gets its colour through the event object itself: the answer is written into the
    // query, which is then marked as answered. Other events go on to QWidget.
    bool event(QEvent* event) override {
        if (event->type() == TodayColorQuery::kType) {
            auto* query = static_cast<TodayColorQuery*>(event);
            query->color = palette().color(QPalette::WindowText);
            query->answered = true;
            return true;
        }
        return QWidget::event(event);
    }
};

}  // namespace

// What is held for one loaded item. The library handle and the slot are released by hand in
// Unload, not by a destructor; the widget belongs to the slot. The hold timer ends together with
// this record.
struct HomeScreen::Loaded {
    TodayItem item;
    void* library = nullptr;
    TodayItemOptionsFunction options = nullptr;
    ItemSlot* slot = nullptr;
    QWidget* widget = nullptr;
    int height = 0;
    QTimer hold;  // tap and hold on the item
};

// Scales below 2 become 1 and all others 2, so the pixel sizes are multiplied by one of these two
// only.
HomeScreen::HomeScreen(int scale, QWidget* parent) : QWidget(parent), scale_(scale < 2 ? 1 : 2) {
    setObjectName(QStringLiteral("pelorinHomeScreen"));
    setWindowTitle(QStringLiteral("Today"));
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, QColor(0x10, 0x2a, 0x4a));
    setPalette(colors);

    date_ = new QLabel(this);
    QFont dateFont = font();
    dateFont.setPixelSize(kDateFontPixels * scale_);
    dateFont.setBold(true);
    date_->setFont(dateFont);
    date_->setContentsMargins(kMargin * scale_, kMargin * scale_, kMargin * scale_,
                              kMargin * scale_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kMargin * scale_);
    layout->addWidget(date_);
    itemsLayout_ = new QVBoxLayout;
    itemsLayout_->setSpacing(kMargin * scale_);
    layout->addLayout(itemsLayout_);
    layout->addStretch(1);
    resize(240 * scale_, 320 * scale_);
    UpdateHeader();

    connect(&watch_, &QTimer::timeout, this, [this] { CheckSettingsChanged(); });
    connect(&refresh_, &QTimer::timeout, this, [this] { AskForRefresh(); });
    watch_.start(kWatchMs);
    refresh_.start(kRefreshMs);
    // Taken before the items are loaded: a notice that arrives during loading then still differs
    // at the next check and causes another reload.
    settingsValue_ = SettingsChangedValue();
    Reload();
}

// The slots are children of this widget and would otherwise be deleted by the QWidget destructor,
// when the library handles in loaded_ are already gone.
HomeScreen::~HomeScreen() {
    Unload();
}

void HomeScreen::UpdateHeader() {
    date_->setText(QLocale().toString(QDate::currentDate(), QLocale::LongFormat));
}

// Deleting the slot runs the destructors of the item's widget, whose code lies in the library.
// Closing the library first would leave those calls pointing at unmapped code.
void HomeScreen::Unload() {
    for (std::unique_ptr<Loaded>& item : loaded_) {
        delete item->slot;  // with the item's widget, before its code goes
        item->slot = nullptr;
        item->widget = nullptr;
        if (item->library != nullptr)
            dlclose(item->library);
    }
    loaded_.clear();
}

void HomeScreen::Reload() {
    Unload();
    refused_.clear();
    ++reloads_;
    UpdateHeader();
    std::vector<TodayItem> items = ListTodayItems();
    // A system installation (the Debian package): the reader's item beside this program, when
    // the device registers none of its own.
    const std::string system =
        SystemItemLibrary(QCoreApplication::applicationDirPath().toStdString());
    if (!system.empty()) {
        TodayItem item;
        item.name = kPelorinItemName;
        item.library = platform::Utf8ToUtf16(system);
        item.enabled = true;
        item.options = true;
        item.hostLibrary = system;
        items.push_back(std::move(item));
    }
    for (const TodayItem& item : items) {
        const std::string name = platform::Utf16ToUtf8(item.name);
        if (!item.enabled)
            continue;
        if (item.hostLibrary.empty()) {
            refused_.push_back(name + ": " + item.refusal);
            continue;
        }
        void* library = dlopen(item.hostLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* error = dlerror();
            refused_.push_back(name + ": " + (error ? error : "cannot be loaded"));
            continue;
        }
        auto initialize =
            reinterpret_cast<TodayItemInitializeFunction>(dlsym(library, kInitializeEntryPoint));
        if (initialize == nullptr) {
            refused_.push_back(name + ": no entry point " + kInitializeEntryPoint);
            dlclose(library);
            continue;
        }
        auto loaded = std::make_unique<Loaded>();
        loaded->item = item;
        loaded->library = library;
        loaded->options =
            reinterpret_cast<TodayItemOptionsFunction>(dlsym(library, kOptionsEntryPoint));
        loaded->slot = new ItemSlot(this);
        const TodayItemDescription description{sizeof(TodayItemDescription), item.name.c_str(),
                                               item.library.c_str(),         item.enabled ? 1 : 0,
                                               item.options ? 1 : 0,         scale_};
        loaded->widget = static_cast<QWidget*>(initialize(&description, loaded->slot));
        if (loaded->widget == nullptr) {
            delete loaded->slot;
            dlclose(library);
            continue;
        }
        loaded->slot->layout()->addWidget(loaded->widget);
        loaded->widget->installEventFilter(this);
        loaded->hold.setSingleShot(true);
        Loaded* raw = loaded.get();
        connect(&loaded->hold, &QTimer::timeout, this, [this, raw] { ShowOptions(*raw); });
        itemsLayout_->addWidget(loaded->slot);
        loaded_.push_back(std::move(loaded));
    }
    for (const std::string& refusal : refused_)
        std::fprintf(stderr, "pelorin-home: item not loaded: %s\n", refusal.c_str());
    AskForRefresh();
}

void HomeScreen::CheckSettingsChanged() {
    const uint32_t value = SettingsChangedValue();
    if (value == settingsValue_)
        return;
    // Stored before the reload, for the same reason as in the constructor.
    settingsValue_ = value;
    Reload();
}

void HomeScreen::AskForRefresh() {
    for (std::unique_ptr<Loaded>& item : loaded_) {
        TodayRefreshQuery query(item->height);
        QCoreApplication::sendEvent(item->widget, &query);
        // The query goes out with the height known so far. A slot is resized only if the item asks
        // for it and gives a height of 0 or more; otherwise it stays as it is.
        if (query.refresh && query.height >= 0) {
            item->height = query.height;
            item->slot->setFixedHeight(query.height);
        }
    }
}

void HomeScreen::ShowOptions(Loaded& item) {
    if (!item.item.options || item.options == nullptr)
        return;
    // No reload while the menu or the dialog is open: they run on the item.
    watch_.stop();
    QMenu menu(this);
    QAction* options = menu.addAction(QStringLiteral("Options..."));
    // The menu runs its own event loop, and a menu closed without a choice returns null, which
    // matches no action.
    if (menu.exec(QCursor::pos()) == options)
        item.options(item.slot);
    watch_.start(kWatchMs);
}

// Presses are passed on, so the item sees them as usual. Only a release after a completed hold and
// the context menu event are kept from it.
bool HomeScreen::eventFilter(QObject* watched, QEvent* event) {
    for (std::unique_ptr<Loaded>& item : loaded_) {
        if (watched != item->widget)
            continue;
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                // A release after 200 ms finds the timer running, stops it and reaches the item as
                // a tap. After 600 ms the timer has fired and the options menu was offered.
                item->hold.start(kTapAndHoldMs);
                break;
            case QEvent::MouseButtonRelease:
                if (!item->hold.isActive() && item->item.options && item->options != nullptr)
                    return true;  // the hold opened the menu: no tap
                item->hold.stop();
                break;
            case QEvent::ContextMenu:
                // Stops a hold that is still being timed, which would otherwise offer the menu a
                // second time.
                item->hold.stop();
                ShowOptions(*item);
                return true;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

std::vector<HomeScreen::Shown> HomeScreen::items() const {
    std::vector<Shown> shown;
    for (const std::unique_ptr<Loaded>& item : loaded_)
        shown.push_back({item->item.name, item->widget});
    return shown;
}

void HomeScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0.0, QColor(0xe4, 0xee, 0xf8));
    sky.setColorAt(1.0, QColor(0xb9, 0xcf, 0xe6));
    painter.fillRect(rect(), sky);
    // A band under the date.
    const int band = date_->geometry().bottom() + 1;
    // QRect::bottom() is top + height - 1, hence the added 1: a date label at 0 with a height of
    // 21 gives a band of 21 pixels, and the line is drawn just below it.
    painter.fillRect(QRect(0, 0, width(), band), QColor(0xc8, 0xda, 0xee));
    painter.setPen(QColor(0x7f, 0x9d, 0xbf));
    painter.drawLine(0, band, width(), band);
}

}  // namespace today
