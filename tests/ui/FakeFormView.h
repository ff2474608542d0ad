// A window without a toolkit: records what TForm1 shows and answers its questions.
#pragma once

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
            text[label.Id] = std::string(label.Text);
            color[label.Id] = label.Color;
        }
    }

    void SetLabelText(TLabelId label, const std::string& value) override {
        text[label] = value;
        ++textWrites[label];
    }
    void SetLabelColor(TLabelId label, TColor value) override {
        color[label] = value;
        ++colorWrites[label];
    }
    void SetLabelHint(TLabelId label, const std::string& value) override { hint[label] = value; }
    void SetItemChecked(std::string_view item, bool on) override {
        if (on)
            checked.insert(std::string(item));
        else
            checked.erase(std::string(item));
    }
    void SetStayOnTop(bool on) override { stayOnTop = on; }
    void SetWindowColor(TColor value) override { windowColor = value; }
    std::optional<TPoint> WindowPosition() const override {
        return placeKnown ? std::optional<TPoint>(position) : std::nullopt;
    }
    void SetWindowPosition(TPoint value) override { position = value; }
    TScreenLayout ScreenLayout() const override { return screens; }
    std::optional<TColor> ExecuteColorDialog(TColor initial) override {
        dialogOpenedOn.push_back(initial);
        if (whileDialogOpen) whileDialogOpen();
        if (dialogAnswers.empty()) throw std::logic_error("the colour dialog opened unexpectedly");
        const std::optional<TColor> answer = dialogAnswers.front();
        dialogAnswers.pop_front();
        return answer;
    }
    void ShowAbout(const std::string& title, const std::string& body) override {
        aboutTitle = title;
        aboutText = body;
    }
    void ShowError(const std::string& message) override { errors.push_back(message); }
    void Terminate() override { ++terminated; }
    void RestartSaveTimer() override { ++saveTimerRestarts; }
    void RunInBackground(std::function<void()> job, std::function<void()> done) override {
        switch (jobs) {
        case TJobs::AtOnce:
            job();
            done();
            break;
        case TJobs::Held: held.push_back({std::move(job), std::move(done)}); break;
        case TJobs::OnThreads:
            running.push_back({std::async(std::launch::async, std::move(job)).share(), std::move(done)});
        }
    }
    // Runs the held jobs, waits for those on threads, and posts every result back, in order.
    void FinishJobs() {
        for (auto& [job, done] : std::exchange(held, {})) {
            job();
            done();
        }
        for (auto& [job, done] : std::exchange(running, {})) {
            job.get();
            done();
        }
    }

    std::map<TLabelId, std::string> text;
    std::map<TLabelId, TColor> color;
    std::map<TLabelId, std::string> hint;
    std::map<TLabelId, int> textWrites, colorWrites;
    bool Checked(std::string_view item) const { return checked.count(std::string(item)) > 0; }

    std::set<std::string> checked;  // the items whose mark shows, as TForm1 last set them
    bool stayOnTop = false;
    TColor windowColor = clBtnFace;
    TPoint position{FormLeft, FormTop};
    bool placeKnown = true;  // false: a window system that never tells a window its place
    TScreenLayout screens{{{0, 0, 1024, 768}}, {0, 0, 1024, 740}, ClientWidth, 15 + ClientHeight, 15};
    std::deque<std::optional<TColor>> dialogAnswers;  // what the user picks each time; nullopt: Cancel
    std::vector<TColor> dialogOpenedOn;
    std::function<void()> whileDialogOpen;  // what happens before the dialog returns its answer
    std::string aboutTitle, aboutText;
    std::vector<std::string> errors;
    int terminated = 0;
    int saveTimerRestarts = 0;
    // How background jobs run: at once with their result posted straight back, held until
    // FinishJobs, or on a thread of their own with their result posted at FinishJobs.
    enum class TJobs { AtOnce, Held, OnThreads } jobs = TJobs::AtOnce;
    std::vector<std::pair<std::function<void()>, std::function<void()>>> held;
    std::vector<std::pair<std::shared_future<void>, std::function<void()>>> running;
};

}  // namespace zendrel
