// The window's menu bar and menus, as a screen reader expects menus to be.
#pragma once

#include <QMenu>
#include <QMenuBar>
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

protected:
    bool event(QEvent* event) override;
};

class TMenu : public QMenu {
    Q_OBJECT
public:
    TMenu(const QString& title, TMenuBar* bar);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TMenuBar* bar_;
};

// Says a short text once, without moving the focus: an object of the notification role that
// becomes showing with the text as its name, which screen readers speak as it arrives. Not drawn.
class TAnnouncer : public QWidget {
    Q_OBJECT
public:
    explicit TAnnouncer(QWidget* parent);

    const QString& text() const { return text_; }
    void Announce(const QString& text);

private:
    QString text_;
};

}  // namespace zendrel
