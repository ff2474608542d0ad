// The main window on Qt 6 Widgets: real widgets for what the window does in TForm1.
#include "ui/qt/MainWindow.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QToolTip>
#include <QWindow>

#include "clock/Catalogue.h"
#include "ui/qt/Colors.h"
#include "ui/qt/X11Window.h"

namespace zendrel {

namespace {

QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QFont FormFont() {
    // The window's Japanese Gothic under the names Linux font packages give it.
    static const bool substituted = [] {
        QFont::insertSubstitutions(ToQString(FontFace), {"MS PGothic", "IPAPGothic", "Noto Sans CJK JP"});
        return true;
    }();
    (void)substituted;
    QFont font(ToQString(FontFace));
    font.setPixelSize(FontPixels);
    return font;
}

}  // namespace

// Menu titles packed close, so the three fit in the narrow window (cheaper than a style sheet).
class TCompactMenuBarStyle : public QProxyStyle {
public:
    explicit TCompactMenuBarStyle(QObject* owner) : QProxyStyle() { setParent(owner); }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        switch (metric) {
            case PM_MenuBarHMargin:
            case PM_MenuBarVMargin:
            case PM_MenuBarItemSpacing:
            case PM_MenuBarPanelWidth: return 0;
            default: return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        if (type == CT_MenuBarItem) return size + QSize(8, 2);  // 4 pixels either side
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
};

// The client area: a left press anywhere, labels included, moves the window.
class TClientArea : public QWidget {
public:
    explicit TClientArea(TQtMainWindow& window) : QWidget(&window), window_(window) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) window_.StartDrag();
    }
    // The second press of a double click starts nothing.
    void mouseDoubleClickEvent(QMouseEvent*) override {}

    bool event(QEvent* event) override {
        // The labels let the mouse through for dragging, so their tooltips are shown from here.
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            for (std::size_t i = 0; i < LabelCount; ++i) {
                const TTextLabel* label = window_.labels_[i];
                if (!window_.hints_[i].empty() && label->geometry().contains(help->pos())) {
                    QToolTip::showText(help->globalPos(), ToQString(window_.hints_[i]), this, label->geometry());
                    return true;
                }
            }
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        return QWidget::event(event);
    }

private:
    TQtMainWindow& window_;
};

TQtMainWindow::TQtMainWindow(TFormServices services) : schedule_(TTickSchedule::Clock::now()) {
    setObjectName("Form1");
    setWindowTitle(ToQString(FormCaption));
    // A tool window without frame or caption bar; no taskbar button (see showEvent).
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setFont(FormFont());

    client_ = new TClientArea(*this);
    client_->setFixedSize(ClientWidth, ClientHeight);
    client_->setAutoFillBackground(true);
    setCentralWidget(client_);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    BuildLabels(client_);
    timer1_.setObjectName("Timer1");
    timer1_.setTimerType(Qt::PreciseTimer);
    timer1_.setSingleShot(true);
    connect(&timer1_, &QTimer::timeout, this, &TQtMainWindow::OnTimer);
    timer1_.start(schedule_.NextDelay(TTickSchedule::Clock::now()));
    BuildMenu();

    SetWindowColor(clBtnFace);
    move(FormLeft, FormTop);

    form_ = std::make_unique<TForm1>(*this, std::move(services));
    form_->FormCreate();
}

TQtMainWindow::~TQtMainWindow() {
    timer1_.stop();
    if (form_) form_->FormDestroy();
}

void TQtMainWindow::BuildLabels(QWidget* client) {
    for (const TLabelDescription& description : FormLabels) {
        auto* label = new TTextLabel(ToQString(description.Text), client);
        label->setObjectName(ToQString(description.Name));
        label->setFont(FormFont());
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Labels are see-through and reach to the window's right edge, so a new text needs
        // only a repaint, never a size computed again each second.
        label->setGeometry(description.Left, description.Top, ClientWidth - description.Left,
                           label->fontMetrics().height());
        labels_[static_cast<std::size_t>(description.Id)] = label;
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, ToQColor(description.Color, palette));
        label->setPalette(palette);
    }
}

QMenu* TQtMainWindow::AddMenu(const TMenuTitle& title) {
    QMenu* menu = menuBar()->addMenu(ToQString(title.Caption));
    menu->setObjectName(ToQString(title.Name));
    menu->menuAction()->setObjectName(ToQString(title.Name));
    return menu;
}

QAction* TQtMainWindow::AddItem(QMenu* menu, std::string_view name, std::string_view caption) {
    QAction* action = caption == "-" ? menu->addSeparator() : menu->addAction(ToQString(caption));
    action->setObjectName(ToQString(name));
    items_.emplace(std::string(name), action);
    if (caption != "-") {
        const std::string item(name);
        connect(action, &QAction::triggered, this, [this, action, item] {
            // Qt has already toggled a check item; its handler decides, as for every other item.
            if (action->isCheckable() && !action->actionGroup()) action->setChecked(!action->isChecked());
            form_->Click(item);
        });
    }
    return action;
}

void TQtMainWindow::BuildMenu() {
    // Menu titles in the window's own compact font, so the three fit in the narrow window.
    menuBar()->setFont(FormFont());
    menuBar()->setNativeMenuBar(false);
    menuBar()->setStyle(new TCompactMenuBarStyle(menuBar()));

    QMenu* file = AddMenu(FileTitle);
    for (const TMenuItemDescription& item : FileMenu) AddItem(file, item.Name, item.Caption);

    QMenu* shard = AddMenu(ShardTitle);
    auto* group = new QActionGroup(shard);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (const TClockEntry& entry : ClockEntries()) {
        QAction* action = AddItem(shard, entry.MenuItem, entry.Caption);
        if (entry.IsSeparator()) continue;
        action->setCheckable(true);
        group->addAction(action);
    }
    Item("ALLJapan1")->setChecked(true);

    QMenu* option = AddMenu(OptionTitle);
    for (const TMenuItemDescription& item : OptionMenu) {
        QAction* action = AddItem(option, item.Name, item.Caption);
        action->setCheckable(item.Kind == TItemKind::Check);
        action->setVisible(item.Visible);
    }
}

QAction* TQtMainWindow::Item(std::string_view name) const {
    const auto found = items_.find(name);
    return found == items_.end() ? nullptr : found->second;
}

void TQtMainWindow::OnTimer() {
    const auto now = TTickSchedule::Clock::now();
    if (schedule_.ShouldTick(now)) form_->Timer1Timer();
    timer1_.start(schedule_.NextDelay(TTickSchedule::Clock::now()));
}

void TQtMainWindow::StartDrag() {
    if (QWindow* window = windowHandle()) window->startSystemMove();
}

void TQtMainWindow::SyncPositionWithServer() {
    // In the first program of a fresh X session Qt believes a new window stands at 0,0: menus
    // would then open in the screen's corner and a drag would jump. Tell Qt where it stands.
    QWindow* window = windowHandle();
    const std::optional<QPoint> actual = X11WindowPosition(window);
    if (actual && window->position() != *actual) window->setPosition(*actual);
}

bool TQtMainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed())
        SyncPositionWithServer();
    return QMainWindow::eventFilter(watched, event);
}

void TQtMainWindow::SetLabelText(TLabelId label, const std::string& text) {
    Label(label)->setText(ToQString(text));
}

void TQtMainWindow::SetLabelColor(TLabelId label, TColor color) {
    TTextLabel* widget = Label(label);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, ToQColor(color, palette));
    widget->setPalette(palette);
}

void TQtMainWindow::SetLabelHint(TLabelId label, const std::string& hint) {
    hints_[static_cast<std::size_t>(label)] = hint;
}

void TQtMainWindow::SetItemChecked(std::string_view item, bool checked) {
    if (QAction* action = Item(item)) action->setChecked(checked);
}

bool TQtMainWindow::ItemChecked(std::string_view item) const {
    const QAction* action = Item(item);
    return action && action->isChecked();
}

void TQtMainWindow::SetStayOnTop(bool on) {
    // Changing the flag on the native window keeps it: QWidget::setWindowFlag would destroy
    // and re-create it (a flash, and the taskbar state lost).
    if (QWindow* window = windowHandle())
        window->setFlag(Qt::WindowStaysOnTopHint, on);
    else
        setWindowFlag(Qt::WindowStaysOnTopHint, on);  // no native window yet: nothing to re-create
}

void TQtMainWindow::SetWindowColor(TColor color) {
    QPalette palette = client_->palette();
    palette.setColor(QPalette::Window, ToQColor(color, QApplication::palette()));
    client_->setPalette(palette);
}

TPoint TQtMainWindow::WindowPosition() const {
    // The server's word while the native window exists; Qt's, kept in step with it, after.
    const QPoint position = X11WindowPosition(windowHandle()).value_or(pos());
    return {position.x(), position.y()};
}

void TQtMainWindow::SetWindowPosition(TPoint position) { move(position.X, position.Y); }

TScreenLayout TQtMainWindow::ScreenLayout() const {
    TScreenLayout layout{};
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->geometry();
        layout.Screens.push_back({area.x(), area.y(), area.width(), area.height()});
    }
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        const QRect area = primary->availableGeometry();
        layout.PrimaryAvailable = {area.x(), area.y(), area.width(), area.height()};
    }
    const QSize size = sizeHint().expandedTo(frameGeometry().size());
    layout.WindowWidth = size.width();
    layout.WindowHeight = size.height();
    layout.MenuBarHeight = menuBar()->sizeHint().height();
    return layout;
}

std::optional<TColor> TQtMainWindow::ExecuteColorDialog(TColor initial) {
    // Made at its first use and kept: most sessions never open it, and it is the heaviest part.
    if (!colorDialog1_) {
        colorDialog1_ = new QColorDialog(this);
        colorDialog1_->setObjectName("ColorDialog1");
    }
    colorDialog1_->setCurrentColor(ToQColor(initial, palette()));
    if (colorDialog1_->exec() != QDialog::Accepted) return std::nullopt;
    return FromQColor(colorDialog1_->selectedColor());
}

void TQtMainWindow::ShowAbout(const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, ToQString(title), ToQString(text), QMessageBox::Ok, this);
    box.exec();
}

void TQtMainWindow::ShowError(const std::string& text) {
    QMessageBox::critical(this, ToQString(FormCaption), ToQString(text));
}

void TQtMainWindow::Terminate() { QCoreApplication::quit(); }

void TQtMainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    SetSkipTaskbar(windowHandle());
    windowHandle()->removeEventFilter(this);
    windowHandle()->installEventFilter(this);
}

void TQtMainWindow::closeEvent(QCloseEvent* event) {
    // Closing the window (Alt+F4) ends the program like Exit; a tool window alone would not.
    event->accept();
    QCoreApplication::quit();
}

}  // namespace zendrel
