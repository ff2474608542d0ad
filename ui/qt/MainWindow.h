// The main window on Qt 6 Widgets: real widgets for what the window does in TForm1.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QMainWindow>
#include <QTimer>

#include "ui/BackgroundJobs.h"
#include "ui/Unit1.h"
#include "ui/qt/AccessibleMenus.h"
#include "ui/qt/TextLabel.h"
#include "ui/qt/X11Window.h"

class QAction;
class QDBusMessage;
class QColorDialog;
class QMenu;
class QScreen;

namespace zendrel {

class TQtMainWindow : public QMainWindow, public TFormView {
    Q_OBJECT
public:
    // Builds the window's components, then TForm1 (whose echo component may throw), then runs
    // its create event. Nothing is shown yet. ASSISTIVE_TECHNOLOGY_ON: what the desktop said
    // before the window was made.
    explicit TQtMainWindow(TFormServices services = {}, bool assistiveTechnologyOn = false);
    // Runs the destroy event while every component still exists.
    ~TQtMainWindow() override;

    TForm1& Form() { return *form_; }
    TTextLabel* Label(TLabelId id) const { return labels_[static_cast<std::size_t>(id)]; }
    QAction* Item(std::string_view name) const;
    QTimer& Timer1() { return timer1_; }

    void SetLabelText(TLabelId label, const std::string& text) override;
    void SetLabelColor(TLabelId label, TColor color) override;
    void Announce(TLabelId label, const std::string& text) override;
    void SetItemChecked(std::string_view item, bool checked) override;
    void SetStayOnTop(bool on) override;
    void SetWindowColor(TColor color) override;
    void SetWindowPosition(TPoint position) override;
    TScreenLayout ScreenLayout() const override;
    std::optional<TColor> ExecuteColorDialog(TColor initial) override;
    void ShowAbout(const std::string& title, const std::string& text) override;
    void ShowError(const std::string& text) override;
    void PrintError(const std::string& text) override;
    void Post(std::function<void()> task) override;
    void Terminate() override;
    void RestartTickTimer(std::chrono::milliseconds delay) override;
    void RestartSaveTimer() override;
    void RunInBackground(std::function<void()> job, std::function<void()> done) override;

    // From now on errors go to standard error: the end came from the system (a signal, the session's
    // end) and nobody may be there to close a box.
    void ReportErrorsOnStandardError() { form_->EndRequested(); }
    // A session manager's save request: what changed is written now; the program carries on.
    void SaveForSession();

private slots:
    // The desktop's accessibility setting changed: a screen reader started after the clock
    // makes it reachable by Alt+Tab as one started before. Nothing waits for the service.
    void AccessibilityStatusChanged(const QDBusMessage& change);

protected:
    void showEvent(QShowEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildLabels(QWidget* client);
    void BuildMenu();
    QString LabelHint(TLabelId label) const;
    QMenu* AddMenu(const TMenuTitle& title);
    QAction* AddItem(QMenu* menu, std::string_view name, std::string_view caption);
    // Moves the window with the pointer from the place, in screen pixels, of the left press that
    // began the drag, when known.
    void StartDrag(std::optional<QPoint> pressedOnScreen);
    void SyncPositionWithServer();
    // Tells TForm1 where the window system says the window stands, whenever it may have changed.
    void ReportPlace();
    // Puts the label where TForm1 says its text fits.
    void FitLabel(TLabelId label);
    void WatchScreen(QScreen* screen);
    // Assistive technology came on: the window joins the desktop's window switching.
    void BecomeSwitchable();

    friend class TClientArea;

    QWidget* client_ = nullptr;
    std::array<TTextLabel*, LabelCount> labels_{};
    std::unique_ptr<TAnnouncer> announcer_;
    std::map<std::string, QAction*, std::less<>> items_;
    QTimer timer1_;
    QTimer saveTimer_;
    QTimer screensTimer_;  // gathers the signals of one change of the screens into one rescue
    // Their results reach the window through its event queue; a wake posted before the window
    // goes is dropped with its other pending events.
    TBackgroundJobs jobs_;
    QColorDialog* colorDialog1_ = nullptr;
    std::unique_ptr<TForm1> form_;
    bool switchable_ = false;   // assistive technology is on: the window keeps its taskbar entry
    bool statusAsked_ = false;  // the accessibility service's answer is awaited
    std::unique_ptr<TX11ConfigureWatcher> configureWatcher_;
    TX11ScreenWatcher screenWatcher_{[this] { screensTimer_.start(); }};
};

}  // namespace zendrel
