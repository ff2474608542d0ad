// What the main window is made of: its labels and menus, shared by every front end.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "settings/SettingsFile.h"

namespace zendrel {

// Colours in the platform's encoding: 0x00BBGGRR, or 0xFF0000nn for system colour nn.
using TColor = int32_t;
inline constexpr TColor clBlack = 0x00000000;
inline constexpr TColor clRed = 0x000000FF;
inline constexpr TColor clLime = 0x0000FF00;
inline constexpr TColor clWindowText = static_cast<TColor>(0xFF000008);
inline constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000F);

inline constexpr std::string_view FormCaption = "Zendrel";
// The window opens where, and in the colours that, the settings hold when none were saved.
inline constexpr int32_t FormLeft = TSettings{}.FormX, FormTop = TSettings{}.FormY;
static_assert(TSettings{}.FontColor == clWindowText && TSettings{}.BackColor == clBtnFace);
inline constexpr int32_t ClientWidth = 136, ClientHeight = 48;
inline constexpr std::string_view FontFace = "ＭＳ Ｐゴシック";
inline constexpr int32_t FontPixels = 12;

enum class TLabelId { Label1, Label2, Label3, Label4, Label5 };
inline constexpr std::size_t LabelCount = 5;
// The labels by what they show.
inline constexpr TLabelId DateTimeLabel = TLabelId::Label1;       // the date and time at the chosen entry
inline constexpr TLabelId NameLabel = TLabelId::Label2;           // the chosen entry's name
inline constexpr TLabelId PingResultLabel = TLabelId::Label3;     // the last Ping's result, "---" before
inline constexpr TLabelId DowntimeTitleLabel = TLabelId::Label4;  // "Downtime"
inline constexpr TLabelId DowntimeLabel = TLabelId::Label5;       // when the entry's downtime starts

struct TLabelDescription {
    TLabelId Id;
    std::string_view Name;
    int32_t Left, Top;
    std::string_view Text;
    TColor Color;
};

// In the order of creation.
inline constexpr std::array<TLabelDescription, LabelCount> FormLabels = {{
    {TLabelId::Label2, "Label2", 8, 4, "Japan", clWindowText},
    {TLabelId::Label1, "Label1", 8, 18, "2000/00/00 00:00:00", clWindowText},
    {TLabelId::Label3, "Label3", 96, 4, "---", clWindowText},
    {TLabelId::Label4, "Label4", 8, 32, "Downtime", clLime},
    {TLabelId::Label5, "Label5", 72, 32, "", clLime},
}};

enum class TItemKind { Command, Check, Separator };

struct TMenuItemDescription {
    std::string_view Name;
    std::string_view Caption;  // "&" marks the access key
    TItemKind Kind;
    bool Visible;
};

// The File and Options menus; the Shard menu is the clock catalogue in menu order.
inline constexpr std::array<TMenuItemDescription, 3> FileMenu = {{
    {"Ping1", "Ping", TItemKind::Command, true},
    {"N2", "-", TItemKind::Separator, true},
    {"Exit1", "E&xit", TItemKind::Command, true},
}};
inline constexpr std::array<TMenuItemDescription, 6> OptionMenu = {{
    {"StayOnTop1", "Stay On Top", TItemKind::Check, true},
    {"Color1", "Font Color", TItemKind::Command, true},
    {"BackColor1", "Back Color", TItemKind::Command, true},
    {"Settimeforcaption1", "Set time for caption", TItemKind::Check, false},
    {"N4", "-", TItemKind::Separator, true},
    {"About1", "About", TItemKind::Command, true},
}};
struct TMenuTitle {
    std::string_view Name, Caption;
};
inline constexpr TMenuTitle FileTitle = {"File1", "&File"};
inline constexpr TMenuTitle ShardTitle = {"Shard1", "Shard"};
inline constexpr TMenuTitle OptionTitle = {"Option1", "Options"};

}  // namespace zendrel
