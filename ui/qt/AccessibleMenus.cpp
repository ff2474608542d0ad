// The window's menu bar and menus, as a screen reader expects menus to be.
#include "ui/qt/AccessibleMenus.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QAction>
#include <QHideEvent>
#include <QKeyEvent>
#include <QShortcutEvent>

namespace zendrel {

namespace {

// How long after a menu opened from the keyboard its first item is chosen, with assistive
// technology on: time for a screen reader to have taken in the menu's focus, and for its voice
// to have said the menu's name, which the item's interrupts. Orca reads a focus event within
// 30 to 150 ms on an idle machine, but while it echoes the keys just pressed it may read none
// for 400 ms; "File popup menu" takes Orca's default voice about 0.9 s.
constexpr int FirstItemPace = 1000;

// A caption as spoken: without the mnemonic's ampersand ("&&" stays one "&").
QString Spoken(QString caption) {
    for (qsizetype i = caption.indexOf('&'); i >= 0 && i < caption.size(); i = caption.indexOf('&', i + 1))
        caption.remove(i, 1);
    return caption;
}

// The bar: its children are the menus, in the order of their titles.
class TMenuBarAccessible : public QAccessibleWidget {
public:
    explicit TMenuBarAccessible(TMenuBar* bar) : QAccessibleWidget(bar, QAccessible::MenuBar) {}

    int childCount() const override { return static_cast<int>(Bar().actions().size()); }
    QAccessibleInterface* child(int index) const override {
        const QAction* title = Bar().actions().value(index);
        return title && title->menu() ? QAccessible::queryAccessibleInterface(title->menu()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* menu = child ? qobject_cast<const QMenu*>(child->object()) : nullptr;
        return menu ? static_cast<int>(Bar().actions().indexOf(menu->menuAction())) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QAction* title = Bar().actionAt(Bar().mapFromGlobal(QPoint(x, y)));
        return title && title->menu() ? QAccessible::queryAccessibleInterface(title->menu()) : nullptr;
    }

private:
    const QMenuBar& Bar() const { return *static_cast<const QMenuBar*>(widget()); }
};

// A menu, named by its title, the bar's child whether it is open or not. Focused while its title
// is chosen and none of its items is.
class TMenuAccessible : public QAccessibleWidget {
public:
    explicit TMenuAccessible(TMenu* menu) : QAccessibleWidget(menu, QAccessible::PopupMenu) {}

    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? Spoken(Menu().title()) : QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.focusable = true;
        const auto* bar = qobject_cast<const QMenuBar*>(Menu().parentWidget());
        state.focused = bar && bar->activeAction() == Menu().menuAction() && !Menu().activeAction();
        return state;
    }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(Menu().parentWidget());
    }
    int childCount() const override { return static_cast<int>(Menu().actions().size()); }
    QAccessibleInterface* child(int index) const override {
        QAction* item = Menu().actions().value(index);
        return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        auto* item = child ? qobject_cast<QAction*>(child->object()) : nullptr;
        return item ? static_cast<int>(Menu().actions().indexOf(item)) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAction* item = Menu().actionAt(Menu().mapFromGlobal(QPoint(x, y)));
        return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    }

private:
    const QMenu& Menu() const { return *static_cast<const QMenu*>(widget()); }
};

// An item of a menu: focusable, focused while it is the menu's chosen item, checked as its mark.
class TMenuItemAccessible : public QAccessibleObject, public QAccessibleActionInterface {
public:
    TMenuItemAccessible(QAction* item, TMenu* menu) : QAccessibleObject(item), menu_(menu) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(menu_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QWindow* window() const override { return menu_->windowHandle(); }

    QAccessible::Role role() const override {
        return Item().isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? Spoken(Item().text()) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!menu_->isVisible()) return {};
        const QRect place = menu_->actionGeometry(&Item());
        return {menu_->mapToGlobal(place.topLeft()), place.size()};
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        const bool usable = !Item().isSeparator() && Item().isEnabled();
        state.disabled = !usable;
        state.invisible = !Item().isVisible() || !menu_->isVisible();
        state.focusable = usable;
        state.focused = usable && menu_->isVisible() && menu_->activeAction() == &Item();
        state.checkable = Item().isCheckable();
        state.checked = Item().isChecked();
        return state;
    }

    QStringList actionNames() const override {
        return Item().isSeparator() ? QStringList() : QStringList{pressAction()};
    }
    void doAction(const QString& name) override {
        if (name == pressAction() && Item().isEnabled()) Item().trigger();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QAction& Item() const { return *static_cast<QAction*>(object()); }

    TMenu* menu_;
};

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
// What a notification says is its name; hidden and shown again, each text is a new showing,
// heard even when it repeats the last.
class TNotification : public QWidget {
public:
    explicit TNotification(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(0, 0, 0, 0);
        hide();
    }

    const QString& text() const { return text_; }
    void Show(const QString& text) {
        text_ = text;
        // Told first: a reader that keeps names from its first read (Orca 48, where this program
        // built with Qt 6.4 meets Qt 6.8) would otherwise speak the role alone.
        QAccessibleEvent named(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
        hide();
        show();
    }

private:
    QString text_;
};

class TNotificationAccessible : public QAccessibleWidget {
public:
    explicit TNotificationAccessible(TNotification* notification)
        : QAccessibleWidget(notification, QAccessible::Notification) {}

    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? static_cast<const TNotification*>(widget())->text() : QString();
    }
};
#endif

QAccessibleInterface* MenuAccessible(const QString&, QObject* object) {
    if (auto* bar = qobject_cast<TMenuBar*>(object)) return new TMenuBarAccessible(bar);
    if (auto* menu = qobject_cast<TMenu*>(object)) return new TMenuAccessible(menu);
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    if (auto* notification = dynamic_cast<TNotification*>(object)) return new TNotificationAccessible(notification);
#endif
    if (auto* item = qobject_cast<QAction*>(object))
        for (QObject* owner : item->associatedObjects())
            if (auto* menu = qobject_cast<TMenu*>(owner)) return new TMenuItemAccessible(item, menu);
    return nullptr;
}

void InstallFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(MenuAccessible);
        return true;
    }();
    (void)installed;
}

}  // namespace

TMenuBar::TMenuBar(QWidget* parent) : QMenuBar(parent) { InstallFactory(); }

TMenu::TMenu(const QString& title, TMenuBar* bar) : QMenu(title, bar), bar_(bar) {
    InstallFactory();
    firstItemTimer_.setSingleShot(true);
    firstItemTimer_.setInterval(FirstItemPace);
    connect(&firstItemTimer_, &QTimer::timeout, this, &TMenu::ChooseFirstItem);
}

void TMenu::ChooseFirstItemSoon() { firstItemTimer_.start(); }

void TMenu::ChooseFirstItem() {
    firstItemTimer_.stop();
    if (!isVisible() || activeAction()) return;  // closed, or the pointer chose one
    for (QAction* item : actions())
        if (!item->isSeparator() && item->isVisible() && item->isEnabled()) {
            setActiveAction(item);
            return;
        }
}

void TMenu::hideEvent(QHideEvent* event) {
    firstItemTimer_.stop();
    QMenu::hideEvent(event);
}

void TMenu::keyPressEvent(QKeyEvent* event) {
    // Left and Right open the neighbouring menu, with a screen reader as Alt+F does. Any other key
    // before the first item is chosen acts as on a menu that opened with it chosen.
    const int step = event->key() == Qt::Key_Right ? 1 : event->key() == Qt::Key_Left ? -1 : 0;
    if (step == 0 || !QAccessible::isActive() || (activeAction() && activeAction()->menu())) {
        if (firstItemTimer_.isActive()) ChooseFirstItem();
        QMenu::keyPressEvent(event);
        return;
    }
    const QList<QAction*> titles = bar_->actions();
    const auto count = titles.size();
    for (qsizetype i = titles.indexOf(menuAction()) + step, tried = 1; tried < count; i += step, ++tried) {
        QAction* next = titles[(i % count + count) % count];
        if (!next->isVisible() || !next->isEnabled()) continue;
        bar_->OpenFromKeyboard(next);
        return;
    }
}

// A menu opened from the keyboard starts with its first item chosen, as Qt opens it. But Qt tells
// a screen reader of the menu's focus and of the item's an instant apart, and Orca, finding the
// item's already queued when it comes to the menu's, drops the menu's (Orca 43: "more recent
// event of the same type in a different object"; Orca 48: the menu's losing the focus obsoletes
// its gaining it): it would say "Ping" and never which menu opened. With assistive technology
// on, the menu opens at its title, which Orca says ("File popup menu"), and its first item is
// chosen a moment later ("Ping").
void TMenuBar::OpenFromKeyboard(QAction* title) {
    setActiveAction(title);
    if (auto* menu = qobject_cast<TMenu*>(title->menu())) menu->ChooseFirstItemSoon();
}

QAction* TMenuBar::TitleWithMnemonic(const QKeySequence& key) const {
    for (QAction* title : actions())
        if (title->isVisible() && title->isEnabled() && key == QKeySequence::mnemonic(title->text())) return title;
    return nullptr;
}

bool TMenuBar::event(QEvent* event) {
    if (event->type() == QEvent::Shortcut && QAccessible::isActive())
        if (QAction* title = TitleWithMnemonic(static_cast<QShortcutEvent*>(event)->key())) {
            OpenFromKeyboard(title);
            return true;
        }
    return QMenuBar::event(event);
}

void TMenuBar::keyPressEvent(QKeyEvent* event) {
    // With the bar chosen by Alt alone: a title's letter opens its menu, and so do Down, Up and
    // Enter the chosen title's.
    QAction* title = nullptr;
    if (QAccessible::isActive() && !(activeAction() && activeAction()->menu() && activeAction()->menu()->isVisible())) {
        const int key = event->key();
        if (key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_Return || key == Qt::Key_Enter)
            title = activeAction();
        else if (event->text().size() == 1)
            title = TitleWithMnemonic(QKeySequence(Qt::ALT | event->text().at(0).toUpper().unicode()));
    }
    if (title && title->menu()) {
        OpenFromKeyboard(title);
        return;
    }
    QMenuBar::keyPressEvent(event);
    // Escape left the bar for the window: a screen reader is told, or it would take the focus
    // to be on the last menu still, and not say that menu when it opens next.
    if (event->key() == Qt::Key_Escape && !activeAction() && QAccessible::isActive()) {
        QAccessibleEvent focus(window(), QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
TAnnouncer::TAnnouncer(QWidget*) {}

void TAnnouncer::Announce(QWidget* about, const QString& text) {
    QAccessibleAnnouncementEvent announcement(about, text);
    QAccessible::updateAccessibility(&announcement);
}
#else
TAnnouncer::TAnnouncer(QWidget* parent) : notification_(new TNotification(parent)) { InstallFactory(); }

void TAnnouncer::Announce(QWidget*, const QString& text) { static_cast<TNotification*>(notification_)->Show(text); }
#endif

}  // namespace zendrel
