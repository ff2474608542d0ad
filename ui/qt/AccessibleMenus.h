// The window's menu bar and menus, as a screen reader expects menus to be.
#pragma once

#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QWidget>

namespace zendrel {

// Qt shows a screen reader each title of the bar as an item holding an unnamed menu, and items
// that are never focusable. These present each title as the menu itself, named by its title, the
// bar's child, and items that are focusable and focused while chosen, so that Orca says "File
// popup menu" as a menu opens and each item as it is reached, the one left a moment ago included.
class TMenuBar : public QMenuBar {
    Q_OBJECT
public:
    explicit TMenuBar(QWidget* parent);

    // Opens a title's menu as a key does with assistive technology on: at its title, then its
    // first item.
    void OpenFromKeyboard(QAction* title);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QAction* TitleWithMnemonic(const QKeySequence& key) const;
};

class TMenu : public QMenu {
    Q_OBJECT
public:
    TMenu(const QString& title, TMenuBar* bar);

    // Opened from the keyboard with assistive technology on: the menu is focused now, its first
    // item a moment later, or at once when a key comes first (see TMenuBar::OpenFromKeyboard).
    void ChooseFirstItemSoon();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ChooseFirstItem();

    TMenuBar* bar_;
    QTimer firstItemTimer_;
};

// Says a short text once, without moving the focus. Where Qt offers the platform's own
// announcement (Qt 6.8 on), through that, from the widget it concerns; before, through an object
// of the notification role that becomes showing with the text as its name, which screen readers
// speak as it arrives (not drawn).
class TAnnouncer {
public:
    // The notification object, where one is needed, is a child of PARENT.
    explicit TAnnouncer(QWidget* parent);

    void Announce(QWidget* about, const QString& text);

private:
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    QWidget* notification_;
#endif
};

}  // namespace zendrel
