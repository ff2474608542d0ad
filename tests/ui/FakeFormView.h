// A window without a toolkit: records what TForm1 shows and answers its questions.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/Unit1.h"

namespace zendrel {

class TFakeFormView : public TFormView {
public:
    TFakeFormView() {
        for (const TLabelDescription& label : FormLabels) {
            Text[label.Id] = std::string(label.Text);
            Color[label.Id] = label.Color;
        }
    }

    void SetLabelText(TLabelId label, const std::string& value) override {
        Text[label] = value;
        ++TextWrites[label];
    }
    void SetLabelColor(TLabelId label, TColor value) override {
        Color[label] = value;
        ++ColorWrites[label];
    }
    void Announce(TLabelId label, const std::string& value) override { Announced.emplace_back(label, value); }
    void SetItemChecked(std::string_view item, bool on) override {
        if (on)
            CheckedItems.insert(std::string(item));
        else
            CheckedItems.erase(std::string(item));
    }
    void SetStayOnTop(bool on) override { StayOnTop = on; }
    void SetWindowColor(TColor value) override { WindowColor = value; }
    // From now on tells form where the window goes, starting with where it stands.
    void Attach(TForm1& form) {
        Form = &form;
        if (PlaceKnown) form.WindowMoved(Position, true);
    }
    // Lands where asked at once, and says so, as Windows does.
    void SetWindowPosition(TPoint value) override {
        Position = value;
        Moves.push_back(value);
        if (PlaceKnown && Form) Form->WindowMoved(value, true);
    }
    TScreenLayout ScreenLayout() const override { return Screens; }
    std::optional<TColor> ExecuteColorDialog(TColor initial) override {
        DialogOpenedOn.push_back(initial);
        if (WhileDialogOpen) WhileDialogOpen();
        if (DialogAnswers.empty()) throw std::logic_error("the colour dialog opened unexpectedly");
        const std::optional<TColor> answer = DialogAnswers.front();
        DialogAnswers.pop_front();
        return answer;
    }
    void ShowAbout(const std::string& title, const std::string& body) override {
        AboutTitle = title;
        AboutText = body;
    }
    void ShowError(const std::string& message) override {
        Errors.push_back(message);
        if (WhileErrorShown) WhileErrorShown();
    }
    void PrintError(const std::string& message) override { Printed.push_back(message); }
    void Post(std::function<void()> task) override { Posted.push_back(std::move(task)); }
    // Runs what was posted, as the event loop does once it runs.
    void RunPosted() {
        for (auto& task : std::exchange(Posted, {})) task();
    }
    void Terminate() override { ++Terminated; }
    void RestartTickTimer(std::chrono::milliseconds delay) override { TickDelays.push_back(delay); }
    void RestartSaveTimer() override { ++SaveTimerRestarts; }
    void RunInBackground(std::function<void()> job, std::function<void()> done) override {
        switch (Jobs) {
        case TJobs::AtOnce:
            job();
            done();
            break;
        case TJobs::Held: Held.push_back({std::move(job), std::move(done)}); break;
        case TJobs::OnThreads:
            Running.push_back({std::async(std::launch::async, std::move(job)).share(), std::move(done)});
        }
    }
    // Runs the held jobs, waits for those on threads, and posts every result back, in order.
    void FinishJobs() {
        for (auto& [job, done] : std::exchange(Held, {})) {
            job();
            done();
        }
        for (auto& [job, done] : std::exchange(Running, {})) {
            job.get();
            done();
        }
    }

    std::map<TLabelId, std::string> Text;
    std::map<TLabelId, TColor> Color;
    std::map<TLabelId, int> TextWrites, ColorWrites;
    std::vector<std::pair<TLabelId, std::string>> Announced;
    bool Checked(std::string_view item) const { return CheckedItems.count(std::string(item)) > 0; }

    std::set<std::string> CheckedItems;  // the items whose mark shows, as TForm1 last set them
    bool StayOnTop = false;
    TColor WindowColor = clBtnFace;
    TPoint Position{FormLeft, FormTop};
    bool PlaceKnown = true;     // false: a window system that never tells a window its place
    TForm1* Form = nullptr;     // told where the window went
    std::vector<TPoint> Moves;  // each place the window was put
    TScreenLayout Screens{{{0, 0, 1024, 768}}, {0, 0, 1024, 740}, ClientWidth, 15 + ClientHeight, 15};
    std::deque<std::optional<TColor>> DialogAnswers;  // what the user picks each time; nullopt: Cancel
    std::vector<TColor> DialogOpenedOn;
    std::function<void()> WhileDialogOpen;  // what happens before the dialog returns its answer
    std::string AboutTitle, AboutText;
    std::vector<std::string> Errors;        // shown in a box
    std::function<void()> WhileErrorShown;  // what happens before the box is closed
    std::vector<std::string> Printed;       // written to standard error
    std::vector<std::function<void()>> Posted;
    std::vector<std::chrono::milliseconds> TickDelays;  // each restart of the clock's timer
    int Terminated = 0;
    int SaveTimerRestarts = 0;
    // How background jobs run: at once with their result posted straight back, held until
    // FinishJobs, or on a thread of their own with their result posted at FinishJobs.
    enum class TJobs { AtOnce, Held, OnThreads } Jobs = TJobs::AtOnce;
    std::vector<std::pair<std::function<void()>, std::function<void()>>> Held;
    std::vector<std::pair<std::shared_future<void>, std::function<void()>>> Running;
};

}  // namespace zendrel
