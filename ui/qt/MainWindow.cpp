// The main window on Qt 6 Widgets: real widgets for what the window does in TForm1.
#include "ui/qt/MainWindow.h"

#include <QAccessible>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleHints>
#include <QToolTip>
#include <QWindow>
#include <QtMath>

#include <cstdio>
#include <utility>

#include "clock/Catalogue.h"
#include "ui/qt/AssistiveTechnology.h"
#include "ui/qt/Colors.h"
#include "ui/qt/X11Window.h"

namespace zendrel {

namespace {

QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QFont FormFont() {
    // The window's Japanese Gothic under the names Linux font packages give it: Ume P Gothic has
    // the design face's widths, the others are wider.
    static const bool substituted = [] {
        QFont::insertSubstitutions(ToQString(FontFace), {"Ume P Gothic", "IPAPGothic", "Noto Sans CJK JP"});
        return true;
    }();
    (void)substituted;
    QFont font(ToQString(FontFace));
    font.setPixelSize(FontPixels);
    return font;
}

// Qt keeps each screen's top-left corner in screen pixels and scales only what lies beyond it.
QPoint ToScreenPixels(QPoint logical, const QScreen* screen) {
    const QPoint origin = screen->geometry().topLeft();
    return origin + (logical - origin) * screen->devicePixelRatio();
}

QPoint ToLogicalPixels(QPoint device, const QScreen* screen) {
    const QPoint origin = screen->geometry().topLeft();
    return origin + (device - origin) / screen->devicePixelRatio();
}

QRect ToScreenPixels(const QRect& logical, const QScreen* screen) {
    const qreal ratio = screen->devicePixelRatio();
    return {ToScreenPixels(logical.topLeft(), screen),
            QSize(qCeil(logical.width() * ratio), qCeil(logical.height() * ratio))};
}

// The screen showing a point given in screen pixels; the primary one when none does.
QScreen* ScreenAtScreenPixel(QPoint device) {
    for (QScreen* screen : QGuiApplication::screens())
        if (ToScreenPixels(screen->geometry(), screen).contains(device)) return screen;
    return QGuiApplication::primaryScreen();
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

// The client area: a left press anywhere, labels included, makes the window the active one,
// and moves it once the pointer goes beyond the drag distance with the button held. A click or a
// tap, press and release at once, moves nothing.
class TClientArea : public QWidget {
public:
    explicit TClientArea(TQtMainWindow& window) : QWidget(&window), window_(window) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        // The press gives the keyboard the window's menus straight after: most often the window
        // has no taskbar button to be activated from.
        window_.activateWindow();
        pressedAt_ = event->globalPosition();
        // Qt's scaled place of the pointer may miss the screen pixel: the server's own, for the move.
        pressedOnScreen_ = X11PointerPosition(window_.windowHandle());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!pressedAt_ || !event->buttons().testFlag(Qt::LeftButton)) return;
        if ((event->globalPosition() - *pressedAt_).manhattanLength() <
            QGuiApplication::styleHints()->startDragDistance())
            return;
        pressedAt_.reset();
        window_.StartDrag(pressedOnScreen_);
    }
    void mouseReleaseEvent(QMouseEvent*) override { pressedAt_.reset(); }
    // The second press of a double click starts nothing.
    void mouseDoubleClickEvent(QMouseEvent*) override {}

    bool event(QEvent* event) override {
        // The labels let the mouse through for dragging, so their tooltips are shown from here.
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            for (const TLabelId id : TForm1::TippedLabels) {
                const TTextLabel* label = window_.Label(id);
                if (!label->geometry().contains(help->pos())) continue;
                const QString hint = window_.LabelHint(id);
                if (hint.isEmpty()) continue;
                QToolTip::showText(help->globalPos(), hint, this, label->geometry());
                return true;
            }
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        return QWidget::event(event);
    }

private:
    TQtMainWindow& window_;
    std::optional<QPointF> pressedAt_;       // in logical pixels, while a left press may still become a drag
    std::optional<QPoint> pressedOnScreen_;  // the same in screen pixels, on X11
};

TQtMainWindow::TQtMainWindow(TFormServices services, bool assistiveTechnologyOn)
    : jobs_([this] { QMetaObject::invokeMethod(this, [this] { jobs_.RunPosted(); }, Qt::QueuedConnection); }) {
    setObjectName("Form1");
    setWindowTitle(ToQString(FormCaption));
    // A tool window without frame or caption bar and no taskbar button (see showEvent); with
    // assistive technology on, a plain window that the desktop's window switching (Alt+Tab) reaches.
    switchable_ = assistiveTechnologyOn || QAccessible::isActive();
    setWindowFlags((switchable_ ? Qt::Window : Qt::Tool) | Qt::FramelessWindowHint);
    if (!switchable_)
        QDBusConnection::sessionBus().connect("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                              "PropertiesChanged", this,
                                              SLOT(AccessibilityStatusChanged(QDBusMessage)));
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
    connect(&timer1_, &QTimer::timeout, this, [this] { form_->Timer1Timer(); });
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(500);
    connect(&saveTimer_, &QTimer::timeout, this, [this] { form_->SaveTimerTimer(); });
    // A monitor plugged, unplugged, resized or moved: the window is rescued as at start once the
    // screens settle, well within a second.
    screensTimer_.setSingleShot(true);
    screensTimer_.setInterval(200);
    connect(&screensTimer_, &QTimer::timeout, this, [this] {
        ReportPlace();
        form_->ScreensChanged();
    });
    for (QScreen* screen : QGuiApplication::screens()) WatchScreen(screen);
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        WatchScreen(screen);
        screensTimer_.start();
    });
    connect(qApp, &QGuiApplication::screenRemoved, &screensTimer_, qOverload<>(&QTimer::start));
    connect(qApp, &QGuiApplication::primaryScreenChanged, &screensTimer_, qOverload<>(&QTimer::start));
    BuildMenu();
    announcer_ = std::make_unique<TAnnouncer>(client_);

    SetWindowColor(clBtnFace);

    form_ = std::make_unique<TForm1>(*this, std::move(services));
    Label(DateTimeLabel)->setDescription([this] { return LabelHint(DateTimeLabel); });
    form_->FormCreate();
}

void TQtMainWindow::WatchScreen(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, &screensTimer_, qOverload<>(&QTimer::start));
    connect(screen, &QScreen::availableGeometryChanged, &screensTimer_, qOverload<>(&QTimer::start));
}

void TQtMainWindow::SaveForSession() {
    saveTimer_.stop();
    form_->SaveNow();
}

TQtMainWindow::~TQtMainWindow() {
    jobs_.Close();
    timer1_.stop();
    saveTimer_.stop();
    screensTimer_.stop();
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

QString TQtMainWindow::LabelHint(TLabelId label) const { return ToQString(form_->LabelHint(label)); }

QMenu* TQtMainWindow::AddMenu(const TMenuTitle& title) {
    auto* bar = static_cast<TMenuBar*>(menuBar());
    auto* menu = new TMenu(ToQString(title.Caption), bar);
    bar->addMenu(menu);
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
        // Qt has already toggled a check item; its handler shows the mark TForm1 keeps.
        connect(action, &QAction::triggered, this, [this, item] { form_->Click(item); });
    }
    return action;
}

void TQtMainWindow::BuildMenu() {
    setMenuBar(new TMenuBar(this));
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

void TQtMainWindow::RestartTickTimer(std::chrono::milliseconds delay) { timer1_.start(delay); }

void TQtMainWindow::StartDrag(std::optional<QPoint> pressedOnScreen) {
    QWindow* window = windowHandle();
    if (!window) return;
    // On X11 the window manager moves the window from where the press was, so the spot pressed
    // stays under the pointer; elsewhere the move starts where the pointer is now.
    if (!pressedOnScreen || !X11StartMove(window, *pressedOnScreen)) window->startSystemMove();
}

void TQtMainWindow::AccessibilityStatusChanged(const QDBusMessage& change) {
    if (switchable_) return;
    if (const std::optional<bool> on = AssistiveTechnologyInChange(change)) {
        if (*on) BecomeSwitchable();
        return;
    }
    // Only told that the status changed: asked, one question at a time however often it is told.
    if (statusAsked_) return;
    statusAsked_ = true;
    auto* answer = new QDBusPendingCallWatcher(AskAssistiveTechnologyStatus(), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        statusAsked_ = false;
        if (!switchable_ && AssistiveTechnologyInAnswer(answer->reply())) BecomeSwitchable();
    });
}

void TQtMainWindow::BecomeSwitchable() {
    switchable_ = true;
    QWindow* window = windowHandle();
    if (!window) {
        setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Window);
        return;
    }
    // The shown window changes in place: made again, it would flash and lose its place.
    window->setFlags((window->flags() & ~Qt::WindowType_Mask) | Qt::Window);
    X11JoinTaskbar(window);
}

void TQtMainWindow::SyncPositionWithServer() {
    // In the first program of a fresh X session Qt believes a new window stands at 0,0: menus
    // would then open in the screen's corner and a drag would jump. Tell Qt where it stands,
    // in its scaled pixels, and keep the window on the screen pixel the server has.
    QWindow* window = windowHandle();
    const std::optional<QPoint> actual = X11WindowPosition(window);
    if (!actual) return;
    const QPoint logical = ToLogicalPixels(*actual, window->screen());
    if (window->position() == logical) return;
    window->setPosition(logical);
    X11MoveWindow(window, *actual);
}

void TQtMainWindow::ReportPlace() {
    QWindow* window = windowHandle();
    const std::optional<QPoint> actual = X11WindowPosition(window);
    // The window manager places a window as it maps it, and Qt's exposure comes after.
    if (actual && form_) form_->WindowMoved({actual->x(), actual->y()}, window->isExposed());
}

bool TQtMainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The application is asked to quit. With a colour dialog open only the system can ask (a
    // signal, the session's end), so a dialog that this closes is no answer of the user's.
    if (watched == qApp && event->type() == QEvent::Quit && form_) {
        form_->QuitRequested();
    }
    // Qt never tells assistive technology that a tooltip shows, which is when screen readers
    // speak one.
    if (event->type() == QEvent::Show && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->windowType() == Qt::ToolTip && QAccessible::isActive()) {
        QAccessibleEvent shown(watched, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
        ReportPlace();
        // Once the window stands where it was put, Qt is told where that is.
        if (!form_ || !form_->PlaceToApply()) SyncPositionWithServer();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TQtMainWindow::SetLabelText(TLabelId label, const std::string& text) {
    TTextLabel* widget = Label(label);
    widget->setText(ToQString(text));
    FitLabel(label);
    // Assistive technology is told of a new Ping result, entry or downtime; the date-time, new
    // each second, is read when asked rather than spoken every second.
    if (label == DateTimeLabel || !QAccessible::isActive()) return;
    QAccessibleEvent changed(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

void TQtMainWindow::Announce(TLabelId label, const std::string& text) {
    // The entry's first name, before the window shows, is no news.
    if (QAccessible::isActive() && isVisible() && !text.empty()) announcer_->Announce(Label(label), ToQString(text));
}

void TQtMainWindow::FitLabel(TLabelId id) {
    // Only the Ping result ever moves; the date-time, new each second, is never measured.
    if (id != PingResultLabel) return;
    TTextLabel* label = Label(id);
    const QFontMetrics metrics = label->fontMetrics();
    const int ink = std::max(metrics.horizontalAdvance(label->text()), metrics.boundingRect(label->text()).right() + 1);
    const TLabelDescription& description =
        *std::find_if(FormLabels.begin(), FormLabels.end(), [id](const TLabelDescription& d) { return d.Id == id; });
    const int left = TForm1::LabelLeft(id, description.Left, ClientWidth - 1, ink);
    if (label->x() != left) label->setGeometry(left, description.Top, ClientWidth - left, label->height());
}

void TQtMainWindow::SetLabelColor(TLabelId label, TColor color) {
    TTextLabel* widget = Label(label);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, ToQColor(color, palette));
    widget->setPalette(palette);
}

void TQtMainWindow::SetItemChecked(std::string_view item, bool checked) {
    if (QAction* action = Item(item)) action->setChecked(checked);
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

void TQtMainWindow::SetWindowPosition(TPoint position) {
    const QPoint place(position.X, position.Y);
    move(ToLogicalPixels(place, ScreenAtScreenPixel(place)));
    // Qt's scaled place may miss the screen pixel by one, and Qt may put it there again after a
    // move: the server is asked for the pixel itself once the window shows, or now if it does.
    if (windowHandle() && windowHandle()->isVisible()) X11MoveWindow(windowHandle(), place);
}

TScreenLayout TQtMainWindow::ScreenLayout() const {
    TScreenLayout layout{};
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = ToScreenPixels(screen->geometry(), screen);
        layout.Screens.push_back({area.x(), area.y(), area.width(), area.height()});
    }
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return layout;
    const QRect area = ToScreenPixels(primary->availableGeometry(), primary);
    layout.PrimaryAvailable = {area.x(), area.y(), area.width(), area.height()};
    // With every monitor gone, Qt's stand-in screen keeps the last one's size: the X screen
    // itself is what can be seen.
    if (const std::optional<QRect> screen = X11ScreenWithoutMonitors(windowHandle())) {
        layout.Screens.clear();
        layout.PrimaryAvailable = {screen->x(), screen->y(), screen->width(), screen->height()};
    }
    // The whole window, menu bar included, as it will stand on the screen: the laid-out size
    // scaled, not the size an unshown widget reports.
    const qreal ratio = primary->devicePixelRatio();
    const QSize size = sizeHint();
    layout.WindowWidth = qCeil(size.width() * ratio);
    layout.WindowHeight = qCeil(size.height() * ratio);
    layout.MenuBarHeight = qFloor(menuBar()->sizeHint().height() * ratio);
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

void TQtMainWindow::PrintError(const std::string& text) { std::fprintf(stderr, "zendrel: %s\n", text.c_str()); }

void TQtMainWindow::Post(std::function<void()> task) {
    // Dropped with the window's other pending events when it goes first.
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void TQtMainWindow::Terminate() { QCoreApplication::quit(); }

void TQtMainWindow::RestartSaveTimer() { saveTimer_.start(); }

void TQtMainWindow::RunInBackground(std::function<void()> job, std::function<void()> done) {
    jobs_.Run(std::move(job), std::move(done));
}

void TQtMainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!switchable_) SetSkipTaskbar(windowHandle());
    if (!configureWatcher_)
        configureWatcher_ = std::make_unique<TX11ConfigureWatcher>(windowHandle(), [this] { ReportPlace(); });
    windowHandle()->removeEventFilter(this);
    windowHandle()->installEventFilter(this);
}

void TQtMainWindow::keyReleaseEvent(QKeyEvent* event) {
    // Ctrl+F1, the desktop's key for the tooltip of what has the focus: here the date-time's, the
    // countdown, shown under it, which a screen reader speaks as it shows. Shown as F1 comes up,
    // since a tooltip goes at any key but a modifier.
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::ControlModifier && !event->isAutoRepeat()) {
        const TTextLabel* label = Label(DateTimeLabel);
        QToolTip::showText(client_->mapToGlobal(label->geometry().bottomLeft()), LabelHint(DateTimeLabel), client_,
                           label->geometry());
        return;
    }
    QMainWindow::keyReleaseEvent(event);
}

void TQtMainWindow::closeEvent(QCloseEvent* event) {
    // Closing the window (Alt+F4) ends the program like Exit; a tool window alone would not.
    event->accept();
    form_->Exit1Click();
}

}  // namespace zendrel
